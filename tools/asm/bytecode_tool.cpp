// tools/asm/bytecode_tool.cpp: command-line front end of the byte-code assembler and disassembler.
//
//   bytecode_tool asm LISTING             print each code's words in hexadecimal
//   bytecode_tool asm LISTING CODE OUT    write one code's bytes (little-endian) to OUT
//   bytecode_tool dis LISTING             assemble, then print the module back as a listing
//   bytecode_tool dis-bin BYTES           list a raw file of one code's bytes
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/asm/bytecode_asm.h"

namespace {

// Picks a branch from the mode word and the argument count, and falls through to the usage text
// when nothing matches. Listings pass through assemble(), which prints its own read and syntax
// errors to stderr, so main only turns a false into exit code 1. Raw bytes skip assembly and are
// wrapped in a one-code module for the same disassembler. Exit code 2 is kept for wrong usage.
bool read_file(const char* path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bytecode_tool asm LISTING [CODE OUT]\n"
                 "       bytecode_tool dis LISTING\n"
                 "       bytecode_tool dis-bin BYTES\n");
    return 2;
}

bool assemble(const char* path, AsmModule& module)
{
    std::string text;
    if (!read_file(path, text)) {
        std::fprintf(stderr, "%s: cannot read the file\n", path);
        return false;
    }
    AsmError err;
    // The symbol set is empty, so a listing has to declare the functions and built-in variables it
    // names with .function and .builtin.
    if (!asm_assemble(text, AsmSymbols{}, module, err)) {
        std::fprintf(stderr, "%s:%d: %s\n", path, err.line, err.message.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    std::string mode = argv[1];
    // CODE and OUT come as a pair: four arguments in argv match no branch and end in usage().
    if (mode == "asm" && (argc == 3 || argc == 5)) {
        AsmModule module;
        if (!assemble(argv[2], module)) return 1;
        if (argc == 5) {
            const AsmCode* code = asm_find_code(module, argv[3]);
            if (!code) {
                std::fprintf(stderr, "no code named %s\n", argv[3]);
                return 1;
            }
            std::ofstream out(argv[4], std::ios::binary);
            out.write(reinterpret_cast<const char*>(code->bytes.data()), std::streamsize(code->bytes.size()));
            // A failed open is caught here too, because writing to a stream that did not open
            // leaves it in a failed state.
            if (!out) {
                std::fprintf(stderr, "%s: cannot write the file\n", argv[4]);
                return 1;
            }
            return 0;
        }
        for (const AsmCode& code : module.codes) {
            std::printf("%s (%zu bytes, %u locals, argument word 0x%04X):\n", code.name.c_str(), code.bytes.size(),
                        code.locals_count, code.argument_word());
            // Writing the bound as i + 4 <= size keeps the four reads inside the vector and avoids
            // the unsigned wrap that size - 4 would give on an empty code. Bytes 01 02 03 04 print
            // as 04030201.
            for (size_t i = 0; i + 4 <= code.bytes.size(); i += 4) {
                unsigned w = unsigned(code.bytes[i]) | unsigned(code.bytes[i + 1]) << 8 |
                             unsigned(code.bytes[i + 2]) << 16 | unsigned(code.bytes[i + 3]) << 24;
                std::printf("  %6zu  %08X\n", i, w);
            }
        }
        return 0;
    }
    if (mode == "dis" && argc == 3) {
        AsmModule module;
        if (!assemble(argv[2], module)) return 1;
        std::fputs(asm_disassemble(module).c_str(), stdout);
        return 0;
    }
    if (mode == "dis-bin" && argc == 3) {
        std::string bytes;
        if (!read_file(argv[2], bytes)) {
            std::fprintf(stderr, "%s: cannot read the file\n", argv[2]);
            return 1;
        }
        AsmModule module;
        // Only the name and bytes are filled in; the tables stay empty, so no names are available
        // for the operands.
        AsmCode& code = module.codes.emplace_back();
        code.name = "main";
        code.bytes.assign(bytes.begin(), bytes.end());
        std::fputs(asm_disassemble(module).c_str(), stdout);
        return 0;
    }
    return usage();
}
