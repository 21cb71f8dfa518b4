// A window stand-in for runs: records every call the run makes.
#pragma once

#include <string>
#include <vector>

#include "job/disassembly_run.h"

namespace tarnwick::test {

class FakeHost final : public RunHost {
public:
    OutputTarget Target() override { return target; }
    bool RemarksOn() override { return remarks; }
    void AppendToListingField(std::string_view line) override {
        field.append(line);
        field.append("\r\n");
    }
    void ShowStatus(std::string_view text) override {
        status = text;
        ++statusUpdates;
    }
    void ShowError(std::string_view text) override { errors.emplace_back(text); }
    void EndProgram() override { ended = true; }

    OutputTarget target = OutputTarget::ToField;
    bool remarks = false;
    std::string field;
    std::string status;
    int statusUpdates = 0;
    std::vector<std::string> errors;
    bool ended = false;
};

}  // namespace tarnwick::test
