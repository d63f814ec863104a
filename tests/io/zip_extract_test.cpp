// tests/io/zip_extract_test.cpp: archives made by python's zipfile and by Info-ZIP's zip, unpacked
// into the save folder and compared byte for byte with python's own extraction of the safe
// entries (names that stay inside the target folder, entries that read whole and pass their check).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_builtins.h"
#include "io/zip_extract.h"
#include "tests/io/buffer_folders.h"
#include "tests/io/builtin_call.h"
#include "tests/io/python_peer.h"

namespace {

using builtin_call::call;

const char* const MAKE_ARCHIVES = R"PY(
import os, subprocess, sys, warnings, zipfile
game = sys.argv[1]
warnings.simplefilter('ignore')
path = os.path.join(game, 'py.zip')
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(zipfile.ZipInfo('dir/'), b'')
    z.writestr('a.txt', b'stored text\n', compress_type=zipfile.ZIP_STORED)
    z.writestr('dir/b.txt', b'deflated ' * 500, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'')
    z.writestr(zipfile.ZipInfo('emptydir/'), b'')
    z.writestr('\u00fcn\u00ef/\u00df.txt', 'utf-8 name'.encode())
    z.writestr('dup.txt', b'first')
    z.writestr('dup.txt', b'second')
    z.writestr('../evil.txt', b'evil')
    z.writestr('/abs.txt', b'absolute')
    z.writestr('sub/../../evil2.txt', b'evil')
    z.writestr('bad.txt', os.urandom(4000), compress_type=zipfile.ZIP_STORED)
    z.writestr('after_bad.txt', b'still extracted')
# Corrupt the middle of bad.txt's data: its check then fails.
with zipfile.ZipFile(path) as z:
    info = z.getinfo('bad.txt')
data = bytearray(open(path, 'rb').read())
start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
data[start + 2000] ^= 0xFF
open(path, 'wb').write(bytes(data))
# Info-ZIP: a deflated tree with an empty file and an empty folder, and a stored copy.
tree = os.path.join(game, 'tree')
os.makedirs(os.path.join(tree, 'folder', 'deep'))
os.makedirs(os.path.join(tree, 'nothing_inside'))
open(os.path.join(tree, 'folder', 'deep', 'x.bin'), 'wb').write(bytes(range(256)) * 40)
open(os.path.join(tree, 'top.txt'), 'w').write('top level\n' * 100)
open(os.path.join(tree, 'zero'), 'w').close()
subprocess.run(['zip', '-q', '-r', '../info.zip', '.'], cwd=tree, check=True)
subprocess.run(['zip', '-q', '-0', '-r', '../info0.zip', '.'], cwd=tree, check=True)
for name in ('py.zip', 'info.zip', 'info0.zip'):
    with zipfile.ZipFile(os.path.join(game, name)) as z:
        print(len(z.infolist()))
)PY";

// Extracts the safe entries with python into argv[2], then compares argv[2] with argv[3].
const char* const MODEL_AND_COMPARE = R"PY(
import hashlib, os, sys, zipfile
archive, model, ours = sys.argv[1:4]
def unsafe(name):
    return name.startswith('/') or '..' in name.replace('\\', '/').split('/')
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        if unsafe(info.filename):
            continue
        target = os.path.join(model, info.filename)
        if info.is_dir():
            os.makedirs(target, exist_ok=True)
            continue
        try:
            data = z.read(info)
        except zipfile.BadZipFile:
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, 'wb').write(data)
def tree(base):
    out = []
    for d, dirs, files in os.walk(base):
        for n in dirs:
            out.append((os.path.relpath(os.path.join(d, n), base), 'dir'))
        for n in files:
            p = os.path.join(d, n)
            out.append((os.path.relpath(p, base), hashlib.sha1(open(p, 'rb').read()).hexdigest()))
    return sorted(out)
a, b = tree(model), tree(ours)
print('same' if a == b and a else 'model %r\nours  %r' % (a, b))
)PY";

class ZipExtract : public BufferFolders {
protected:
    builtin_call::TrapErrors trap;
    void SetUp() override
    {
        BufferFolders::SetUp();
        if (builtin_find("zip_unzip") < 0) file_builtins_register();
    }
};

TEST_F(ZipExtract, TreesEqualPythonsExtractionOfTheSafeEntries)
{
    std::string counts;
    ASSERT_TRUE(python_run_code(MAKE_ARCHIVES, {game}, counts));
    std::vector<int> want;
    for (size_t at = 0, end; (end = counts.find('\n', at)) != std::string::npos; at = end + 1)
        want.push_back(std::stoi(counts.substr(at, end - at)));
    ASSERT_EQ(want.size(), 3u);
    const char* archives[] = {"py.zip", "info.zip", "info0.zip"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(archives[i]);
        const std::string out = std::string("out/") + archives[i];
        EXPECT_EQ(call("zip_unzip", {archives[i], out}).real(), want[i]);
        std::string verdict;
        ASSERT_TRUE(python_run_code(MODEL_AND_COMPARE,
                                    {game + "/" + archives[i], root + "/model/" + archives[i], save + "/" + out},
                                    verdict));
        EXPECT_EQ(verdict, "same\n");
    }
    // Nothing climbed out of the target folder.
    EXPECT_FALSE(std::filesystem::exists(save + "/out/evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(save + "/evil2.txt"));
    EXPECT_FALSE(std::filesystem::exists(save + "/out/py.zip/bad.txt"));
    EXPECT_EQ(saved("out/py.zip/dup.txt"), "second");
    EXPECT_TRUE(std::filesystem::is_directory(save + "/out/info.zip/nothing_inside"));
    EXPECT_EQ(std::filesystem::file_size(save + "/out/info.zip/zero"), 0u);
}

TEST_F(ZipExtract, MissingArchivesAndTheNameArea)
{
    EXPECT_EQ(call("zip_unzip", {"none.zip", "out"}).real(), 0);
    python_peer::write_file(game + "/junk.zip", "not an archive at all");
    EXPECT_EQ(call("zip_unzip", {"junk.zip", "out"}).real(), 0);
    std::string ignored;
    ASSERT_TRUE(python_run_code("import zipfile, sys\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                "    z.writestr('first.txt', b'1')\n"
                                "    z.writestr('a_much_longer_second_name.txt', b'2')\n"
                                "    z.writestr('third.txt', b'3')\n",
                                {save + "/names.zip"}, ignored));
    const std::string target = save + "/n";
    const size_t stride = target.size() + 12;  // room for "/first.txt", not for the second name
    std::vector<char> area(3 * stride, '#');
    EXPECT_EQ(zip_extract_to_folder((save + "/names.zip").c_str(), target.c_str(), 2, int32_t(stride), area.data()), 3);
    EXPECT_EQ(std::string(area.data()), target + "/first.txt");
    EXPECT_EQ(std::string(area.data() + stride), (target + "/a_much_longer_second_name.txt").substr(0, stride - 1));
    EXPECT_EQ(area[2 * stride], '#');
    EXPECT_EQ(saved("n/third.txt"), "3");
    // A target outside the save folder writes nothing.
    EXPECT_EQ(zip_extract_to_folder((save + "/names.zip").c_str(), (root + "/elsewhere").c_str(), 0, 0, nullptr), 3);
    EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere"));
}

// Hostile archives made by python: sizes in the headers that lie, entries that expand far past
// their compressed size, and central-directory entries that all point at one deflated run.
const char* const MAKE_HOSTILE = R"PY(
import struct, sys, zipfile, zlib
folder = sys.argv[1]
def patch_sizes(path, name, size):
    # The uncompressed size in the local header (+22) and the central header (+24).
    data = bytearray(open(path, 'rb').read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    struct.pack_into('<I', data, info.header_offset + 22, size)
    cd = data.find(b'PK\x01\x02')
    while cd >= 0:
        n = struct.unpack_from('<H', data, cd + 28)[0]
        if data[cd + 46:cd + 46 + n].decode() == name:
            struct.pack_into('<I', data, cd + 24, size)
        cd = data.find(b'PK\x01\x02', cd + 4)
    open(path, 'wb').write(bytes(data))
# A small entry that claims almost 2 GiB, one that claims less than it holds, and a good one.
with zipfile.ZipFile(folder + '/lying.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big_claim.txt', b'only a few real bytes\n')
    z.writestr('small_claim.txt', b'x' * 5000)
    z.writestr('good.txt', b'good\n')
patch_sizes(folder + '/lying.zip', 'big_claim.txt', 0x7FFFFF00)
patch_sizes(folder + '/lying.zip', 'small_claim.txt', 10)
# 8 MiB of zeros deflate to about 8 KiB: a ratio near 1000.
with zipfile.ZipFile(folder + '/dense.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('zeros.bin', bytes(8 << 20))
    z.writestr('text.txt', b'plain text that compresses a little\n' * 1000)
# Overlapping entries: 40 central-directory entries of 1 MiB each, all over one local entry.
with zipfile.ZipFile(folder + '/overlap.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('e00', bytes(range(256)) * 4096)
data = bytearray(open(folder + '/overlap.zip', 'rb').read())
cd = data.find(b'PK\x01\x02')
eocd = data.find(b'PK\x05\x06')
entry = bytes(data[cd:eocd])
entries = b''
for i in range(40):
    e = bytearray(entry)
    e[46:49] = b'e%02d' % i
    entries += bytes(e)
end = bytearray(data[eocd:eocd + 22])
struct.pack_into('<HHII', end, 8, 40, 40, len(entries), cd)
open(folder + '/overlap.zip', 'wb').write(bytes(data[:cd]) + entries + bytes(end))
)PY";

TEST_F(ZipExtract, DeclaredSizesAreNotTrusted)
{
    std::string ignored;
    ASSERT_TRUE(python_run_code(MAKE_HOSTILE, {game}, ignored)) << ignored;
    const std::string target = save + "/lying";
    EXPECT_EQ(zip_extract_to_folder((game + "/lying.zip").c_str(), target.c_str(), 0, 0, nullptr), 3);
    // Neither lying entry is written (their data does not match the sizes they give); the good one
    // is, and nothing near the claimed size was ever allocated or written.
    EXPECT_FALSE(std::filesystem::exists(target + "/big_claim.txt"));
    EXPECT_FALSE(std::filesystem::exists(target + "/small_claim.txt"));
    EXPECT_EQ(saved("lying/good.txt"), "good\n");
}

TEST_F(ZipExtract, RatioAndTotalLimitsStopBombs)
{
    std::string ignored;
    ASSERT_TRUE(python_run_code(MAKE_HOSTILE, {game}, ignored)) << ignored;
    // The dense entry passes the default ratio limit only because the limit is generous...
    const std::string dense = game + "/dense.zip";
    EXPECT_EQ(zip_extract_to_folder(dense.c_str(), (save + "/d1").c_str(), 0, 0, nullptr, ZipLimits{1u << 30, 2000}), 2);
    EXPECT_EQ(std::filesystem::file_size(save + "/d1/zeros.bin"), 8u << 20);
    // ...and is skipped under a tighter one, while the ordinary entry beside it is still written;
    // an old file of the skipped name stays as it was.
    std::filesystem::create_directories(save + "/d2");
    python_peer::write_file(save + "/d2/zeros.bin", "older");
    EXPECT_EQ(zip_extract_to_folder(dense.c_str(), (save + "/d2").c_str(), 0, 0, nullptr, ZipLimits{1u << 30, 100}), 2);
    EXPECT_EQ(saved("d2/zeros.bin"), "older");
    EXPECT_EQ(std::filesystem::file_size(save + "/d2/text.txt"), 36000u);
    // Overlapping entries: each expands modestly, the whole far past the total limit. The
    // extraction stops at the entry that crosses it: 5 whole entries of 1 MiB under 5.5 MiB.
    const std::string overlap = game + "/overlap.zip";
    const std::string out = save + "/o";
    EXPECT_EQ(zip_extract_to_folder(overlap.c_str(), out.c_str(), 0, 0, nullptr, ZipLimits{(11u << 20) / 2}), 40);
    int written = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        EXPECT_EQ(e.file_size(), 1u << 20) << e.path();
        ++written;
    }
    EXPECT_EQ(written, 5);
    // No half-written file or left-over temporary is anywhere in the save folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(save))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace

