// SFZ import against hostile and large instruments. Each case runs in its own child process, so its peak
// resident memory is its own; "idle" is a child that only starts, the floor of every peak.
//   spaces:   a value followed by 4 MiB of spaces and then another opcode, parsed (preprocessor and
//             parser) against `wc -w` reading the same file. Target: under one second.
//   inherit:  a 4 MiB instrument whose <global> holds about 400,000 opcodes above 1,024 regions, imported
//             into a new library. Copying the inherited set into every region would take tens of
//             gigabytes. Target: a peak under idle + 256 MiB.
//   regions:  1,024 regions on one 2 MiB stereo sample (4 MiB decoded), imported into a new library.
//             Keeping every region's decoded audio would take 4 GiB. Target: a peak under idle + 64 MiB.
// Usage: bench_SfzImport
#include "library/QuillLibrary.h"
#include "library/import/SfzParser.h"
#include "library/import/SfzPreprocessor.h"
#include "support/InChild.h"
#include "support/NoiseWav.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

double mebibytes(long kibibytes)
{
    return double(kibibytes) / 1024.0;
}

void report(const char* what, const bench::ChildMeasure& measure, const char* target)
{
    std::printf("%-38s %9.3f s %9.1f MiB  %s%s\n", what, measure.seconds, mebibytes(measure.peakKiB), target,
                measure.ok ? "" : "  (failed)");
}
} // namespace

int main()
{
    using namespace quillmere;
    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-bench-sfz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    bench::writeNoiseWav(folder / "a.wav", uint64_t(2) * 1024 * 1024, 20240301, 8000);
    bench::writeNoiseWav(folder / "tiny.wav", 4096, 20240302, 8000);

    const auto spaces = folder / "spaces.sfz";
    write(spaces, "<region> sample=a.wav" + std::string(sfz::Preprocess::textLimit - 64, ' ') + "lokey=1\n");

    std::string inherit = "<global> sample=tiny.wav\n";
    for (int i = 0; inherit.size() < sfz::Preprocess::textLimit - 10 * sfz::maxRegions; ++i)
        inherit.append("x").append(std::to_string(i)).append("=1\n");
    for (size_t i = 0; i < sfz::maxRegions; ++i)
        inherit += "<region>\n";
    write(folder / "inherit.sfz", inherit);

    std::string regions;
    for (size_t i = 0; i < sfz::maxRegions; ++i)
        regions.append("<region> sample=a.wav key=").append(std::to_string(i % 128)).append("\n");
    write(folder / "regions.sfz", regions);

    const auto idle = bench::inChild([] { return true; });
    report("idle child", idle, "");

    const auto parsed = bench::inChild([&] { return sfz::parseFile(spaces).size() == 1; });
    report("spaces: parse 4 MiB", parsed, "target < 1 s");
    const auto command = "wc -w '" + spaces.string() + "' >/dev/null";
    report("spaces: wc -w (reference)", bench::inChild([&] { return std::system(command.c_str()) == 0; }), "");

    const auto inherited = bench::inChild(
        [&] { return QuillLibrary::importSfz(folder / "inherit.sfz").performances.at(0).samples.size() == 1024; });
    report("inherit: import 1,024 regions", inherited, "target < idle + 256 MiB");

    const auto imported = bench::inChild(
        [&] { return QuillLibrary::importSfz(folder / "regions.sfz").performances.at(0).samples.size() == 1024; });
    report("regions: import 1,024 x 4 MiB decoded", imported, "target < idle + 64 MiB");

    std::printf("peaks above idle: inherit %.1f MiB, regions %.1f MiB\n", mebibytes(inherited.peakKiB - idle.peakKiB),
                mebibytes(imported.peakKiB - idle.peakKiB));
    std::filesystem::remove_all(folder);
    const bool met = parsed.ok && parsed.seconds < 1.0 && inherited.ok &&
                     inherited.peakKiB < idle.peakKiB + 256L * 1024 && imported.ok &&
                     imported.peakKiB < idle.peakKiB + 64L * 1024;
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
