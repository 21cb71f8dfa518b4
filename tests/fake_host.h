// A window stand-in for runs: builds the job from its settings as the window
// does, records what the run gives it, and what the window would then show.
#pragma once

#include <string>
#include <vector>

#include "job/disassembly_run.h"

namespace tarnwick::test {

class FakeHost final : public ListingReceiver {
public:
    void AppendToListingField(std::string_view line) override {
        field.append(line);
        field.append("\r\n");
    }
    void ShowStatus(std::string_view text) override {
        status = text;
        ++statusUpdates;
    }

    OutputTarget target = OutputTarget::ToField;
    bool remarks = false;
    std::string field;
    std::string status;
    int statusUpdates = 0;
    std::vector<std::string> errors;  // the error boxes the window shows
    bool ended = false;               // the window ends the program
};

// A run as the window makes it: the message shown, the program ended after
// "File too big".
inline RunResult DisassembleFile(const std::filesystem::path& path, ByteImage& image, FakeHost& host) {
    const RunResult result = tarnwick::DisassembleFile({path, host.remarks, host.target}, image, host);
    if (!result.message.empty()) {
        host.errors.push_back(result.message);
    }
    host.ended = host.ended || result.outcome == RunOutcome::TooBig;
    return result;
}

}  // namespace tarnwick::test
