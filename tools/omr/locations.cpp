/*
 * Finds each part by trying two places in order: relative to the folder of the running program,
 * then an absolute path fixed at build time. Nothing is cached, so each call looks at the file
 * system again. PartName draws on the same table and needs no file to exist.
 */
#include "locations.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace omr {
namespace {

struct Places {
    const char* installed;  // relative to the folder of the omr program
    const char* built;      // absolute, in the build tree
};

Places PlacesOf(Part part) {
    switch (part) {
        case Part::Library:
            return {OMR_INSTALLED_LIBRARY, OMR_BUILD_LIBRARY};
        case Part::EmulatedDriver:
            return {OMR_INSTALLED_DRIVER, OMR_BUILD_DRIVER};
        case Part::EmulatorControl:
            return {OMR_INSTALLED_CONTROL, OMR_BUILD_CONTROL};
        case Part::DemoFormat:
            return {OMR_INSTALLED_DEMO_FORMAT, OMR_BUILD_DEMO_FORMAT};
    }
    return {"", ""};
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty folder, and Locate then skips the installed place.
    return error ? std::filesystem::path{} : self.parent_path();
}

bool IsFile(const std::filesystem::path& path) {
    // With an error_code a failed lookup counts as "no file" instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string Locate(Part part) {
    const Places places = PlacesOf(part);
    const std::filesystem::path folder = ProgramFolder();
    if (!folder.empty()) {
        const std::filesystem::path installed = (folder / places.installed).lexically_normal();
        if (IsFile(installed)) return installed.string();
    }
    if (IsFile(places.built)) return places.built;
    return "";
}

std::string PartName(Part part) {
    return std::filesystem::path(PlacesOf(part).built).filename().string();
}

}  // namespace omr
