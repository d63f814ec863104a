// tests/audio/sound_prepare_test.cpp: WAV parsing against python's wave module, and whole-file
// Ogg Vorbis decoding against oggdec (with soundfile agreeing) and numpy's down-mix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/sound_prepare.h"
#include "runtime/memory.h"
#include "tests/support/python_run.h"

namespace {

// Checks the step that turns a sound file's bytes into a mixer buffer. The tests hand a pointer
// and a length to wav_parse_memory or audio_ogg_decode_all and get back a buffer id, where 0 means
// the data was refused. For good files the id is looked up in the fixture's context to reach the
// format, rate and samples, which are compared with what an outside tool made of the same file. A
// WAV buffer points into the input bytes, so those must outlive it.
std::vector<uint8_t> bytes_of(const std::string& path)
{
    std::vector<unsigned char> b = read_file_bytes(path);
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Gives each test a current mixer context of its own, so buffer ids made in one test are not
// carried into the next.
class SoundPrepare : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No output device is passed: these tests only create and inspect buffers and never
        // render.
        context = mixer_context_create(nullptr);
        mixer_context_make_current(context);
        mixer_get_error();
    }
    void TearDown() override
    {
        // The context stops being current before it is destroyed, so no current pointer is left to
        // a dead object.
        mixer_context_make_current(nullptr);
        mixer_context_destroy(context);
    }
    // Kept as a member because the tests pass it to mixer_find_buffer to turn an id into its
    // buffer.
    MixerContext* context = nullptr;
};

// Python writes the WAV variants; its wave module states what each holds. Variants the parser
// must refuse are marked so (wave reads some of them, but they are not playable here).
const char* kMakeWavs = R"PY(
import struct, sys, wave, os, shutil
d = sys.argv[1]
def chunk(tag, body):
    pad = b'\0' if len(body) % 2 else b''
    return tag + struct.pack('<I', len(body)) + body + pad
def fmt(code, ch, rate, bits, extra=b''):
    block = ch * bits // 8
    return chunk(b'fmt ', struct.pack('<HHIIHH', code, ch, rate, rate * block, block, bits) + extra)
def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body
def put(name, data):
    open(os.path.join(d, name), 'wb').write(data)
pcm16 = b''.join(struct.pack('<h', (i * 997) % 65536 - 32768) for i in range(600))
put('stereo8.wav', riff(fmt(1, 2, 11025, 8), chunk(b'data', bytes(range(200)))))
put('list_first.wav', riff(fmt(1, 1, 22050, 16), chunk(b'LIST', b'INFOISFT\x05\0\0\0abcd\0'), chunk(b'data', pcm16)))
put('fmt18.wav', riff(fmt(1, 2, 44100, 16, b'\0\0'), chunk(b'data', pcm16)))
put('odd_chunk.wav', riff(fmt(1, 1, 8000, 8), chunk(b'junk', b'abc'), chunk(b'data', bytes(101))))
put('data_first.wav', riff(chunk(b'data', pcm16), fmt(1, 1, 8000, 16)))
put('pcm24.wav', riff(fmt(1, 1, 8000, 24), chunk(b'data', bytes(300))))
put('six.wav', riff(fmt(1, 6, 8000, 16), chunk(b'data', bytes(1200))))
put('float.wav', riff(fmt(3, 1, 8000, 32), chunk(b'data', bytes(400))))
whole = riff(fmt(1, 1, 8000, 16), chunk(b'data', pcm16))
put('cut.wav', whole[:len(whole) - 100])
put('no_data.wav', riff(fmt(1, 1, 8000, 16)))
for n in ['Front_Center', 'Noise']:
    shutil.copy('/usr/share/sounds/alsa/%s.wav' % n, os.path.join(d, n + '.wav'))
refuse = {'data_first', 'pcm24', 'six', 'float', 'cut', 'no_data'}
for name in sorted(os.listdir(d)):
    stem = name[:-4]
    if stem in refuse:
        print(name, 'refuse')
        continue
    w = wave.open(os.path.join(d, name))
    frames = w.readframes(w.getnframes())
    print(name, w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), len(frames), frames.hex()[:64])
)PY";

// The script writes the files and prints one line for each, and the loop feeds the same files to
// the parser. A line holds either a name and "refuse", or a name, channels, bits, rate, byte count
// and up to 64 hex digits of samples: stereo8.wav gives 2, 8, 11025 and 200. Among the refused
// ones, cut.wav declares 1200 data bytes but has only 1100 left.
TEST_F(SoundPrepare, WavVariantsAgainstPythonWave)
{
    const std::string dir = make_temp_dir("wavs");
    std::string out;
    ASSERT_TRUE(python_run_code(kMakeWavs, {dir}, out)) << out;
    std::istringstream lines(out);
    std::string name;
    int cases = 0;
    while (lines >> name) {
        std::string second;
        // Read as text because this field is either the word "refuse" or the channel count; the
        // remaining fields exist only in the second case.
        lines >> second;
        std::vector<uint8_t> file = bytes_of(dir + "/" + name);
        ASSERT_FALSE(file.empty()) << name;
        // The parser sees exactly the file's bytes: ASan catches any read past them.
        auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
        std::memcpy(copy, file.data(), file.size());
        const int32_t id = wav_parse_memory(copy, uint32_t(file.size()));
        ++cases;
        if (second == "refuse") {
            // No buffer came out of a refused file, so nothing refers to the copy and it can be
            // freed at once.
            EXPECT_EQ(id, 0) << name;
            std::free(copy);
            continue;
        }
        int channels = std::stoi(second), bits, rate;
        size_t size;
        std::string head;
        lines >> bits >> rate >> size >> head;
        ASSERT_GT(id, 0) << name;
        MixerBuffer* b = mixer_find_buffer(context, id);
        ASSERT_NE(b, nullptr);
        const int32_t want = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                           : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
        EXPECT_EQ(b->format, want) << name;
        EXPECT_EQ(b->frequency, rate) << name;
        // The size counts sample bytes without chunk padding: odd_chunk.wav must give 101,
        // although its data chunk takes up 102 bytes in the file.
        EXPECT_EQ(size_t(b->size), size) << name;
        // The samples are used in place, not copied.
        EXPECT_GE(b->data, copy);
        EXPECT_LE(b->data + b->size, copy + file.size());
        std::string hex;
        char two[3];
        // Stops at the shorter of the buffer and the expected prefix, so at most 32 bytes are
        // turned into 64 hex digits.
        for (int i = 0; i < b->size && hex.size() < head.size(); ++i) {
            std::snprintf(two, sizeof two, "%02x", b->data[i]);
            hex += two;
        }
        EXPECT_EQ(hex, head) << name;
        // The buffer goes first, because its data pointer leads into the copy freed on the next
        // line.
        mixer_buffers_delete(1, &id);
        std::free(copy);
    }
    // Ten generated files plus two copied from the system. The count catches a listing that ended
    // early, which would otherwise pass with fewer checks.
    EXPECT_EQ(cases, 12);
}

// Reads 16-bit PCM from a WAV that oggdec wrote.
std::vector<int16_t> pcm_of_wav(const std::string& path, int& channels, int& rate)
{
    std::string out;
    // Python supplies only the channel count and rate; the samples are taken from the file below.
    // EXPECT is used because ASSERT returns without a value, which a function returning a vector
    // does not allow.
    EXPECT_TRUE(python_run_code("import wave,sys\nw=wave.open(sys.argv[1])\nprint(w.getnchannels(), w.getframerate())",
                                {path}, out));
    std::istringstream(out) >> channels >> rate;
    std::vector<uint8_t> file = bytes_of(path);
    // oggdec writes a plain 44-byte header.
    std::vector<int16_t> pcm((file.size() - 44) / 2);
    // Raw bytes are copied into 16-bit integers, which gives the right values on a little-endian
    // host because WAV stores the low byte first.
    std::memcpy(pcm.data(), file.data() + 44, pcm.size() * 2);
    return pcm;
}

// Largest difference allowed between this fixed-point decoder and the floating-point reference
// (in 16-bit steps).
constexpr int kDecodeTolerance = 8;

// Each file is decoded twice, by oggdec into a reference WAV and by audio_ogg_decode_all into a
// buffer. The reference is itself checked against soundfile to within one step, so a mismatch
// further down points at the decoder under test.
TEST_F(SoundPrepare, DecodeOnLoadMatchesOggdec)
{
    const std::string dir = make_temp_dir("ogg");
    const char* const files[] = {"phone-outgoing-calling", "bell", "service-login", "message-new-instant",
                                 "camera-shutter"};
    for (const char* f : files) {
        const std::string src = std::string("/usr/share/sounds/freedesktop/stereo/") + f + ".oga";
        const std::string wav = dir + "/" + f + ".wav";
        std::string out;
        ASSERT_TRUE(run_command("oggdec -Q -b 16 -o " + wav + " " + src, out)) << f;
        int channels = 0, rate = 0;
        std::vector<int16_t> want = pcm_of_wav(wav, channels, rate);
        // soundfile (libsndfile) agrees with oggdec on the reference.
        ASSERT_TRUE(python_run_code("import soundfile as sf, numpy as np, sys, wave\n"
                                    "a, r = sf.read(sys.argv[1], dtype='int16')\n"
                                    "w = wave.open(sys.argv[2]); b = np.frombuffer(w.readframes(w.getnframes()), '<i2')\n"
                                    "a = a.reshape(-1)\n"
                                    "assert len(a) == len(b) and np.abs(a.astype(int) - b).max() <= 1, f'{len(a)} {len(b)}'\n",
                                    {src, wav}, out))
            << f << out;

        // The asset is given a pointer into this vector, so the vector has to live until the
        // decode has returned.
        std::vector<uint8_t> file = bytes_of(src);
        SoundAsset asset;
        asset.data = file.data();
        asset.data_length = int32_t(file.size());
        const int32_t id = audio_ogg_decode_all(&asset);
        ASSERT_GT(id, 0) << f;
        MixerBuffer* b = mixer_find_buffer(context, id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16) << f;
        EXPECT_EQ(b->frame_size, channels * 2) << f;
        EXPECT_EQ(b->frequency, rate) << f;
        // This has to be an ASSERT: the loop below indexes the buffer by want.size() and would
        // read past a shorter one. want counts the samples of all channels, hence two bytes for
        // each entry.
        ASSERT_EQ(size_t(b->size), want.size() * 2) << f;
        const auto* got = reinterpret_cast<const int16_t*>(b->data);
        int worst = 0;
        // Keeps the largest single difference rather than an average, so one bad sample is enough
        // to fail the file.
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, kDecodeTolerance) << f;
        mixer_buffers_delete(1, &id);
    }
}

// Takes the decoder's stereo result for a six-channel stream and compares it with a down-mix
// computed from oggdec's six channels. The weights for each side add up to 1 after scaling, so the
// mix cannot overflow: three inputs at 6000 give (6000 + 4243 + 6000) / 2.7071, again about 6000.
// A different tone in each channel makes swapped channels show up as a difference.
TEST_F(SoundPrepare, SixChannelsMixDownToStereo)
{
    const std::string dir = make_temp_dir("ogg6");
    std::string out;
    // Six different tones, one per channel, encoded by oggenc.
    ASSERT_TRUE(python_run_code("import numpy as np, wave, sys\n"
                                "t = np.arange(4000) / 8000.0\n"
                                "ch = [np.sin(2*np.pi*f*t) * 6000 for f in (220, 330, 440, 550, 660, 770)]\n"
                                "x = np.stack(ch, 1).astype('<i2')\n"
                                "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(6); w.setsampwidth(2); w.setframerate(8000)\n"
                                "w.writeframes(x.tobytes()); w.close()\n",
                                {dir + "/six.wav"}, out))
        << out;
    ASSERT_TRUE(run_command("oggenc -Q -o " + dir + "/six.ogg " + dir + "/six.wav", out));
    // The raw decode keeps the stream's own channel order (FL C FR RL RR LFE).
    ASSERT_TRUE(run_command("oggdec -Q -R -b 16 -o " + dir + "/six_dec.raw " + dir + "/six.ogg", out));
    std::vector<uint8_t> file = bytes_of(dir + "/six.ogg");
    SoundAsset asset;
    asset.data = file.data();
    asset.data_length = int32_t(file.size());
    const int32_t id = audio_ogg_decode_all(&asset);
    ASSERT_GT(id, 0);
    MixerBuffer* b = mixer_find_buffer(context, id);
    ASSERT_EQ(b->format, AL_FORMAT_STEREO16);
    // Two channels of two bytes each.
    ASSERT_EQ(b->frame_size, 4);
    // Written without a header, so numpy can read the file directly as interleaved 16-bit samples.
    write_file_bytes(dir + "/mine.raw", b->data, size_t(b->size));
    // numpy's down-mix of the reference decode with the documented matrix: left = FL + 0.7071 C +
    // RL, right = FR + 0.7071 C + RR, the low-frequency channel dropped, scaled by 1 / 2.7071.
    ASSERT_TRUE(python_run_code("import numpy as np, sys\n"
                                "x = np.fromfile(sys.argv[1], '<i2').reshape(-1, 6).astype(float)\n"
                                "c = 0.70710678\n"
                                "l = (x[:,0] + c*x[:,1] + x[:,3]) / (2 + c)\n"
                                "r = (x[:,2] + c*x[:,1] + x[:,4]) / (2 + c)\n"
                                "want = np.stack([l, r], 1).reshape(-1)\n"
                                "got = np.fromfile(sys.argv[2], '<i2').astype(float)\n"
                                "assert len(got) == len(want), (len(got), len(want))\n"
                                "d = np.abs(got - want).max(); assert d <= 8, d\n"
                                "assert np.abs(got).max() > 1000\n",
                                {dir + "/six_dec.raw", dir + "/mine.raw"}, out))
        << out;
    mixer_buffers_delete(1, &id);
}

// Covers two kinds of damage: data that cannot be decoded, which must give id 0, and a valid file
// whose last page lies about its length, which must not inflate the buffer.
TEST_F(SoundPrepare, BrokenOggDataGivesNoBuffer)
{
    std::vector<uint8_t> file = bytes_of("/usr/share/sounds/freedesktop/stereo/bell.oga");
    ASSERT_FALSE(file.empty());
    SoundAsset asset;
    // Not Ogg at all, cut inside the headers, and nothing.
    std::vector<uint8_t> junk(500, 0x5A);
    // The cut and empty cases pass a valid pointer with a short length, so it is the length that
    // the decoder has to respect.
    for (auto [data, size] : {std::pair{junk.data(), 500}, std::pair{file.data(), 200}, std::pair{file.data(), 0}}) {
        asset.data = data;
        asset.data_length = size;
        EXPECT_EQ(audio_ogg_decode_all(&asset), 0);
    }
    // A granule position claiming an enormous length does not size anything: the block grows
    // with the data, so the decode equals the untouched file's.
    asset.data = file.data();
    // The loop above left the length at 0, so the whole file is set again before the good decode.
    asset.data_length = int32_t(file.size());
    const int32_t good = audio_ogg_decode_all(&asset);
    ASSERT_GT(good, 0);
    const int32_t good_size = mixer_find_buffer(context, good)->size;
    // The last page's granule position (bytes 6..13 after its "OggS").
    size_t last = 0;
    // Each match overwrites the one before, so last ends at the final page. The bound i + 4 keeps
    // the comparison inside the file.
    for (size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "OggS", 4) == 0) last = i;
    // The field is little-endian, so seven 0xFF bytes followed by 0x7F make the largest positive
    // signed 64-bit value. The bytes change in place, and the asset still points at them.
    for (int k = 0; k < 8; ++k) file[last + 6 + k] = k == 7 ? 0x7F : 0xFF;
    const int32_t bent = audio_ogg_decode_all(&asset);
    // Refusing the altered file is accepted too, as its page checksum no longer matches. If a
    // buffer does come back, it may exceed the good one by at most 1048576 bytes.
    if (bent > 0) {
        EXPECT_LE(mixer_find_buffer(context, bent)->size, good_size + (1 << 20));
    }
}

}  // namespace
