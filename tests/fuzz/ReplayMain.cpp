// Replays every file of a fuzz corpus folder through LLVMFuzzerTestOneInput, so an ordinary build
// checks that no seed crashes. Exits non-zero when the folder is missing or empty.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }

    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1], error))
        if (entry.is_regular_file())
            files.push_back(entry.path());

    if (error || files.empty())
    {
        std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 1;
    }

    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }

    std::printf("replayed %zu corpus files\n", files.size());
    return 0;
}
