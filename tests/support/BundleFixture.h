// Builds bundle directories at test time: "<dir>/Contents/Info.plist" naming
// an executable under "CFBundleExecutable" and the executable, a copy of a
// fixture module, in "<dir>/Contents/MacOS/".
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "FileTestSupport.h"
#include "TestSupport.h"

namespace kwtest {

// Copies the fixture module (or program) to path, replacing what is there.
inline void InstallFixture(const std::string& fixture, const std::string& path) {
    std::filesystem::copy_file(FixturePath(fixture), path,
                               std::filesystem::copy_options::overwrite_existing);
}

// An Info.plist whose executable entry holds the given text (already in XML
// form: "a&amp;b" names "a&b").
inline std::string InfoPlist(const std::string& executableXml) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>" +
           executableXml +
           "</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.test</string>\n"
           "</dict>\n</plist>\n";
}

// A bundle at dir whose executable, named executable, is a copy of the
// fixture module (no copy when fixture is empty).
inline void MakeBundle(const std::string& dir, const std::string& executable,
                       const std::string& fixture = "SharedLibrary_good.so") {
    std::filesystem::create_directories(dir + "/Contents/MacOS");
    WriteFile(dir + "/Contents/Info.plist", InfoPlist(executable));
    if (!fixture.empty()) InstallFixture(fixture, dir + "/Contents/MacOS/" + executable);
}

}  // namespace kwtest
