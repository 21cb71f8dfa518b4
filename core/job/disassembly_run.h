// The window's run: load the dropped file into the image and list it, into
// the field or into the listing file beside it, through the same job as the
// command line and the page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "isa/byte_image.h"

namespace tarnwick {

enum class OutputTarget { ToField, ToFile };

// What the window asks of one run: the file dropped and its settings then.
struct WindowJob {
    std::filesystem::path path;
    bool remarks = false;                         // the remarks check box
    OutputTarget target = OutputTarget::ToField;  // ToFile when "to file" is selected
};

// Where the lines of a run into the field go, and the address reached after
// each: the window's field and status field, or a test's record of them.
class ListingReceiver {
public:
    virtual ~ListingReceiver() = default;
    // line has no terminator; the field receives it followed by "\r\n".
    virtual void AppendToListingField(std::string_view line) = 0;
    // The address reached, as HexWord of the next position, after each line.
    virtual void ShowStatus(std::string_view text) = 0;
};

inline constexpr std::string_view kListingSuffix = "-disasm.txt";

enum class RunOutcome {
    Listed,
    TooBig,             // 65,536 bytes or more
    InputUnreadable,    // nothing listed, nothing created
    ListingFileFailed,  // the listing file could not be created or written
};

struct RunResult {
    RunOutcome outcome = RunOutcome::Listed;
    std::string message;  // what the error box says (caption "err"); empty when listed
};

// The input path with "-disasm.txt" appended to its file name.
std::filesystem::path ListingPathFor(const std::filesystem::path& input);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

// "Cannot <verb> "<path>": <reason>"
std::string ErrorMessage(std::string_view verb, const std::filesystem::path& path,
                         std::error_code error);

// One run over the file the job names: load, list into the field or into
// path + "-disasm.txt", giving the address reached after each line. What
// went wrong comes back for the window to show; after "File too big"
// (TooBig) the window ends the program.
RunResult DisassembleFile(const WindowJob& job, ByteImage& image, ListingReceiver& receiver);

}  // namespace tarnwick
