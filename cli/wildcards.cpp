/*
 * Expands a FILE pattern on Windows into the names it matches, sorted and in UTF-8.
 * ExpandWildcards turns the pattern into UTF-16 for the search, then puts the folder, just as
 * typed, back in front of each name found. An empty result means that there was no wildcard or
 * that the search found nothing.
 */
#include "wildcards.h"

#include <windows.h>

#include <algorithm>

namespace tarnwick::cli {

namespace {

std::wstring Wide(std::string_view text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here; Utf8
    // does the same.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. As the length is passed, no terminating zero is counted or
    // written.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                        nullptr);
    return narrow;
}

// Where the last component starts.
std::size_t LastComponent(std::string_view path) {
    std::size_t start = path.find_last_of("/\\");
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start == 0 && path.size() >= 2 && path[1] == ':') {
        start = 2;  // C:*.bin, in the drive's current folder
    }
    return start;
}

// Names in the order Windows shows them: ignoring case, then as they are.
bool ComesFirst(const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                           static_cast<int>(b.size()), TRUE);
    // Names that differ only in case still need a fixed order, which the plain comparison gives.
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
}

}  // namespace

bool HasWildcards(std::string_view path) {
    // Only the last component counts, as the search expands no wildcards in folders.
    return path.find_first_of("*?", LastComponent(path)) != std::string_view::npos;
}

std::vector<std::string> ExpandWildcards(std::string_view argument) {
    if (!HasWildcards(argument)) {
        return {};
    }
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(Wide(argument).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<std::wstring> names;
    do {
        const std::wstring_view name = found.cFileName;
        // A pattern such as '*' also finds the folder itself and its parent.
        if (name != L"." && name != L"..") {
            names.emplace_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), ComesFirst);
    // The search gives bare names: for 'roms\*.bin' the folder is 'roms\', and a.bin becomes
    // 'roms\a.bin'.
    const std::string_view folder = argument.substr(0, LastComponent(argument));
    std::vector<std::string> matches;
    matches.reserve(names.size());
    for (const std::wstring& name : names) {
        matches.push_back(std::string(folder) + Utf8(name));
    }
    return matches;
}

}  // namespace tarnwick::cli
