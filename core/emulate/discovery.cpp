#include "discovery.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "emulate/cdp1802.h"

namespace tarnwick {

namespace {

struct Pending {
    Cdp1802 cpu;
    Schedule schedule;
    std::uint64_t step = 0;
};

class Runner {
public:
    Runner(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin, const InstructionSet& set,
           const OutsideCalls& outside, const DiscoveryLimits& limits)
        : image_(image), origin_(origin), set_(set), outside_(outside), limits_(limits), memory_(image, runs, origin),
          runs_(runs), loaded_(LoadedPositions(runs)) {
        std::sort(runs_.begin(), runs_.end(), [](const ImageRun& a, const ImageRun& b) { return a.start < b.start; });
        const std::size_t size = loaded_.size();
        found_.executed.assign(size, false);
        found_.read.assign(size, false);
        found_.called.assign(size, false);
        found_.p.assign(size, kNoProgramCounter);
    }

    void Run(const RunStart& start, std::uint32_t seed) {
        Pending first{Cdp1802(memory_, set_.variant), Schedule(seed)};
        first.cpu.SetChoiceBits(limits_.choiceBits);
        CpuState& state = first.cpu.State();
        std::copy(start.high.begin(), start.high.end(), state.high.begin());
        std::copy(start.low.begin(), start.low.end(), state.low.begin());
        state.p = start.p;
        state.x = start.x;
        state.Set(start.p, start.address);
        state.ie = start.reset;
        work_.push_back(std::move(first));
        std::uint64_t runSteps = 0;
        while (!work_.empty() && runSteps < limits_.stepsPerRun && found_.steps < limits_.steps) {
            Pending pending = std::move(work_.back());
            work_.pop_back();
            ++found_.runs;
            runSteps += Follow(pending);
        }
        work_.clear();
    }

    Discovered Take() { return std::move(found_); }

private:
    bool Loaded(std::uint16_t address) const {
        const std::int32_t position = PositionAt(address, origin_);
        return static_cast<std::size_t>(position) < loaded_.size() &&
               loaded_[static_cast<std::size_t>(position)];
    }

    // Steps one run until it ends, stops finding anything new or must
    // choose; returns the steps it took.
    std::uint64_t Follow(Pending& run) {
        StepRecord record;
        StepRecord last;
        std::uint32_t quiet = 0;
        std::uint64_t steps = 0;
        while (quiet < limits_.quietSteps && found_.steps < limits_.steps) {
            const CpuState before = run.cpu.State();
            ++steps;
            ++found_.steps;
            const StepEnd end = run.cpu.Step(run.schedule, record, ++run.step);
            if (end == StepEnd::Choose) {
                run.cpu.State() = before;
                Choose(run, record, before);
                return steps;
            }
            if (end == StepEnd::Unknown && ReturnFromOutside(run, last, before)) {
                continue;
            }
            if (end == StepEnd::Ran && ReturnFromElsewhere(run, record)) {
                quiet = Note(run.cpu, record, before.p) ? 0 : quiet + 1;
                last = record;
                continue;
            }
            if (end == StepEnd::Unknown || end == StepEnd::Undefined || (end == StepEnd::Idle && !run.cpu.CanWake())) {
                return steps;
            }
            if (!record.interrupted) {
                quiet = Note(run.cpu, record, before.p) ? 0 : quiet + 1;
                last = record;
            }
        }
        return steps;
    }

    // A SEP to a routine outside the image whose caller the static trace
    // saw go on: the run goes on there.
    bool ReturnFromOutside(Pending& run, const StepRecord& last, const CpuState& before) {
        if ((last.opcode >> 4) != 0xD || !before.Known(before.p) || Loaded(before.Value(before.p))) {
            return false;
        }
        std::uint16_t back = 0;
        if (const auto seen = outside_.returns.find(last.address); seen != outside_.returns.end()) {
            back = seen->second;
        } else if (outside_.standardCall == (last.opcode & 0xFu)) {
            back = static_cast<std::uint16_t>(last.address + 3);  // past the routine's address
        } else {
            return false;
        }
        return GoOnAfterCall(run, last, before, back);
    }

    // A standard call that the program set up for a routine the image does
    // not hold where the call register points: the run goes on after the
    // routine's address as though it had come back.
    bool ReturnFromElsewhere(Pending& run, const StepRecord& record) {
        if (record.interrupted || (record.opcode >> 4) != 0xD || !outside_.elsewhere.contains(record.address)) {
            return false;
        }
        const CpuState after = run.cpu.State();
        return GoOnAfterCall(run, record, after, static_cast<std::uint16_t>(record.address + 3));
    }

    // The caller's P is the register the SEP left: the one that pointed
    // just past it. It goes on at back; what the routine leaves in D, DF
    // and RE and RF is not known.
    static bool GoOnAfterCall(Pending& run, const StepRecord& sep, const CpuState& from, std::uint16_t back) {
        CpuState state = from;
        for (unsigned n = 0; n < 16; ++n) {
            if (n != state.p && state.Known(n) && state.Value(n) == static_cast<std::uint16_t>(sep.address + 1)) {
                state.p = n;
                state.Set(n, back);
                state.d = {};
                state.df = {};
                state.Forget(14);
                state.Forget(15);
                run.cpu.State() = state;
                return true;
            }
        }
        return false;
    }

    // One run for each way a choice can go, each choice at each place once.
    void Choose(const Pending& run, const StepRecord& record, const CpuState& before) {
        // Where (the program counter's value and register), what is chosen
        // (the register, the condition or the opcode, up to 17) and the
        // choice (up to 16 bits), each in bits of its own.
        const std::uint64_t site = (static_cast<std::uint64_t>(before.Value(before.p)) << 40) |
                                   (static_cast<std::uint64_t>(before.p) << 32) |
                                   (static_cast<std::uint64_t>(record.choose) << 24);
        const auto fork = [&](std::uint32_t choice) {
            return choices_ < limits_.choices && chosen_.insert(site | choice).second;
        };
        if (record.choose == kAnyCondition) {
            for (const bool taken : {false, true}) {
                if (fork(taken ? 1 : 0)) {
                    Pending next = run;
                    next.cpu.ForceCondition(taken);
                    work_.push_back(std::move(next));
                    ++choices_;
                }
            }
            return;
        }
        if (record.choose == kOpcodeByte) {
            // Each opcode the known bits allow, as though the program had
            // built that one.
            EachValue(run.cpu.Read(record.address), [&](std::uint8_t value) {
                if (fork(value)) {
                    Pending next = run;
                    next.cpu.Poke(record.address, Known8::Of(value));
                    work_.push_back(std::move(next));
                    ++choices_;
                }
            });
            return;
        }
        const unsigned n = record.choose;
        const std::uint16_t unknown = before.UnknownBits(n);
        const std::uint16_t base = before.Value(n) & static_cast<std::uint16_t>(~unknown);
        // Every value the unknown bits can make, counting through them.
        std::uint16_t bits = 0;
        do {
            if (fork(static_cast<std::uint16_t>(base | bits))) {
                Pending next = run;
                next.cpu.State().Set(n, static_cast<std::uint16_t>(base | bits));
                work_.push_back(std::move(next));
                ++choices_;
            }
            bits = static_cast<std::uint16_t>((bits - unknown) & unknown);
        } while (bits != 0);
    }

    // Notes what the step fetched and read; true when it was new.
    bool Note(const Cdp1802& cpu, const StepRecord& record, unsigned p) {
        bool fresh = false;
        if (record.readsData && Loaded(record.dataAddress)) {
            const auto at = static_cast<std::size_t>(PositionAt(record.dataAddress, origin_));
            fresh = !found_.read[at];
            found_.read[at] = true;
            lastRead_ = record.dataAddress;
        }
        NoteCopy(cpu, record);
        if (const CpuState& now = cpu.State();
            (record.opcode >> 4) == 0xD && now.p != p && now.Known(now.p) && Loaded(now.Value(now.p))) {
            found_.called[static_cast<std::size_t>(PositionAt(now.Value(now.p), origin_))] = true;
        }
        if (!Loaded(record.address)) {
            // A byte still as copied: a store of another takes it out.
            if (copied_.contains(record.address)) {
                ranCopied_.insert(record.address);
            }
            return fresh;
        }
        const std::int32_t position = PositionAt(record.address, origin_);
        const auto at = static_cast<std::size_t>(position);
        if (found_.executed[at]) {
            if (found_.p[at] != p) {
                found_.p[at] = kNoProgramCounter;
            }
            return fresh;
        }
        // Code the run wrote itself is not the image's code, unless it
        // wrote the image's own bytes (code it copies to where it runs).
        const std::int32_t length = DecodeInstruction(image_, position, origin_, set_).facts.length;
        for (std::int32_t k = 0; k < length; ++k) {
            const auto address = static_cast<std::uint16_t>(record.address + k);
            if (!Loaded(address) || (cpu.Written(address) && cpu.Read(address) != memory_.At(address))) {
                return fresh;
            }
        }
        found_.executed[at] = true;
        found_.p[at] = static_cast<std::uint8_t>(p);
        return true;
    }

    // A store outside the loaded bytes of the byte the run read last from
    // them: a copy, from there to here.
    void NoteCopy(const Cdp1802& cpu, const StepRecord& record) {
        for (std::uint8_t k = 0; k < record.writes; ++k) {
            const std::uint16_t to = record.written[k];
            if (Loaded(to)) {
                continue;
            }
            const Known8 stored = cpu.Read(to);
            if (lastRead_ && stored.Known() && stored == memory_.At(*lastRead_) && copied_.size() < kMostCopied) {
                copied_[to] = *lastRead_;
            } else {
                copied_.erase(to);  // a byte of the run's own, no copy
            }
        }
    }

public:
    // Runs of bytes copied from the image, one to one, in which the run
    // then ran instructions where it copied them: two at least, so that an
    // instruction a program builds in RAM from a table (an OUT, a SEP back)
    // leaves the table where it is; and none where the image holds them (a
    // program that copies all of itself runs its copy loop there). The
    // image's addresses, and where the first byte ran.
    std::vector<CopiedRun> CopiesRun() const {
        std::vector<CopiedRun> copies;
        std::optional<CopiedRun> copy;
        int ran = 0;
        const auto ranInPlace = [&](const CopiedRun& run) {
            const auto first = found_.executed.begin() + PositionAt(run.first, origin_);
            return std::any_of(first, first + (run.last - run.first) + 1, [](bool executed) { return executed; });
        };
        const auto end = [&] {
            if (copy && ran >= 2 && !ranInPlace(*copy)) {
                copies.push_back(*copy);
            }
            copy.reset();
            ran = 0;
        };
        for (const auto& [to, from] : copied_) {
            if (!copy || to != copy->at + (copy->last - copy->first) + 1 || from != copy->last + 1 ||
                !Loaded(from) || RunEnd(from) != RunEnd(copy->first)) {
                end();
                copy = CopiedRun{from, from, to};
            } else {
                copy->last = from;
            }
            ran += ranCopied_.contains(to) ? 1 : 0;
        }
        end();
        return copies;
    }

private:
    // The end of the loaded run that holds address (its position where none does).
    std::int32_t RunEnd(std::uint16_t address) const {
        const std::int32_t position = PositionAt(address, origin_);
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), position,
                                            [](std::int32_t at, const ImageRun& run) { return at < run.start; });
        return after != runs_.begin() && position < std::prev(after)->end ? std::prev(after)->end : position;
    }

    static constexpr std::size_t kMostCopied = 0x10000;

    const ByteImage& image_;
    std::uint16_t origin_;
    const InstructionSet& set_;
    const OutsideCalls& outside_;
    const DiscoveryLimits& limits_;
    LoadedMemory memory_;
    std::vector<ImageRun> runs_;  // by start
    std::vector<bool> loaded_;
    std::vector<Pending> work_;
    std::unordered_set<std::uint64_t> chosen_;
    std::uint32_t choices_ = 0;
    Discovered found_;
    std::optional<std::uint16_t> lastRead_;   // the last address a step read in the loaded bytes
    std::map<std::uint16_t, std::uint16_t> copied_;  // outside the loaded bytes: where each stored byte came from
    std::set<std::uint16_t> ranCopied_;              // what of those ran
};

}  // namespace

Discovered Discover(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin,
                    const InstructionSet& set, const std::vector<RunStart>& starts, const OutsideCalls& outside,
                    const DiscoveryLimits& limits) {
    Runner runner(image, runs, origin, set, outside, limits);
    // A world that says nothing first (every branch on it goes both ways),
    // then one that changes, then one held low.
    constexpr std::uint32_t kSeeds[] = {kUnknownWorld, kUnknownWorld + 1, 0, 1, kUnknownWorld + 2};
    for (std::uint32_t k = 0; k < limits.schedules && k < std::size(kSeeds); ++k) {
        for (const RunStart& start : starts) {
            runner.Run(start, kSeeds[k]);
        }
    }
    std::vector<CopiedRun> copies = runner.CopiesRun();
    Discovered found = runner.Take();
    found.copies = std::move(copies);
    return found;
}

}  // namespace tarnwick
