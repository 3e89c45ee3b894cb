// Build-time tool: writes a C++ source holding each input file as a byte array, plus the table of
// records that names them in the order given on the command line.
// Usage: embed <output.cpp> <name> <file> [<name> <file> ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s <output.cpp> <name> <file> [<name> <file> ...]\n", argv[0]);
        return 2;
    }
    std::string out = "// Generated at build time from the files in resources/. Do not edit.\n"
                      "#include \"Resources.h\"\n\nnamespace {\n";
    std::string table;
    int count = 0;
    for (int i = 2; i + 1 < argc; i += 2, ++count) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "embed: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const std::string id = "resource" + std::to_string(count);
        // An empty array is ill-formed, so an empty file still gets one (unused) byte.
        out += "const unsigned char " + id + "[] = {";
        for (size_t k = 0; k < bytes.size(); ++k) {
            if (k % 24 == 0) out += "\n";
            out += std::to_string(bytes[k]) + ",";
        }
        if (bytes.empty()) out += "0";
        out += "\n};\n";
        table += "    {" + std::to_string(bytes.size()) + ", \"" + argv[i] + "\", " + id + "},\n";
    }
    out += "} // namespace\n\nconst ResourceEntry resourceEntries[] = {\n" + table + "};\n";
    out += "const int resourceCount = " + std::to_string(count) + ";\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out;
    if (!file) {
        std::fprintf(stderr, "embed: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
