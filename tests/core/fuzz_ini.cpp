// libFuzzer target: the INI reader on arbitrary file contents, then every look-up over what it
// loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fuzz/scratch_file.h"

#include "fileHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The path is made once per process, so every input rewrites the same file; an empty input
    // leaves it empty.
    static const std::string path = fuzz::scratchFile("fuzz_ini");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    QySdk::fileHelper ini;
    ini.Load(path);
    std::vector<std::string> sections;
    ini.GetSections(&sections);
    for (const auto& name : sections) {
        // Each name GetSections lists must be found again by getSection, and each of its keys must
        // read back as a string; a miss aborts so the fuzzer reports it.
        const QySdk::fileSection* s = ini.getSection(name);
        if (s == nullptr)
            std::abort();  // a listed section must be reachable
        for (const auto& item : s->items) {
            std::string text;
            int i = 0;
            double d = 0;
            bool b = false;
            if (ini.GetStringValue(name, item.key, &text) != 0)
                std::abort();
            // The typed look-ups run only to reach their parsing; results are not checked, since
            // arbitrary text may fail as a number or switch.
            ini.GetIntValueOrDefault(name, item.key, &i, 1);
            ini.GetDoubleValueOrDefault(name, item.key, &d, 1.0);
            ini.GetBoolValueOrDefault(name, item.key, &b, true);
        }
        int i = 0;
        // A key that may be absent, read in every section.
        ini.GetIntValue(name, "WorkMode", &i);
    }
    return 0;
}
