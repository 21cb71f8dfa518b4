// How well --asm finds the code of real ROMs by itself: each truth map in
// tests/data/truth says, from the program's own assembler listing, which
// bytes start instructions, which are operands and which are data or fill.
// The sample image is traced as --asm traces it, with only the entry points
// a user knows from outside, and the role the trace gives each byte is
// scored against the truth: instruction-start precision and recall, and the
// share of data written as data. Where asm80 is there, the source is
// assembled as well, and its listing must say of every byte what the trace
// does. Each map's row in tests/data/truth/README.md gives its set (tuning
// or held out) and the figures it scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assembler.h"
#include "command_line.h"
#include "isa/instruction_decoder.h"
#include "job/job.h"
#include "knowledge/system_packs.h"
#include "load/elfos_program.h"
#include "test_support.h"
#include "tuning_moves.h"
#include "text/text_format.h"
#include "trace_listing.h"

namespace tarnwick {
namespace {

enum class Truth { Start, Operand, Data };

struct TruthMap {
    std::string image;
    std::uint16_t origin = 0;
    std::vector<std::string> entries;
    std::vector<std::string> systems;  // packs named as a user would name them
    std::map<std::uint16_t, Truth> bytes;
    double floorPrecision = 0;
    double floorRecall = 0;
    double floorData = 0;
    std::optional<double> floorHinted;  // precision with every start an entry, where it differs
    // The bytes that move when the author's source is assembled with its
    // ORGs a page higher (high bytes of addresses, mostly), and the share
    // of them that must move in ours.
    std::set<std::uint16_t> moves;
    std::optional<double> floorMoves;
};

// Reads a truth map; code ranges are walked instruction by instruction over
// the image's own bytes, a skip's length being its own byte, passing over
// the bytes that data lines mark. A range may be a single address.
TruthMap ReadTruth(const std::string& text, const std::string& image) {
    TruthMap truth;
    std::istringstream lines(text);
    std::vector<std::pair<std::string, std::string>> ranges;
    std::map<std::uint8_t, std::uint32_t> arguments;  // opcode: bytes after it that are data
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string directive;
        std::string value;
        if (!(words >> directive >> value)) {
            continue;
        }
        if (directive == "image") {
            truth.image = value;
        } else if (directive == "origin") {
            truth.origin = *ParseHexAddress(value);
        } else if (directive == "entry") {
            // The address, and P= and X= where the program's documentation
            // gives them.
            std::string registers;
            for (std::string word; words >> word;) {
                registers += " " + word;
            }
            truth.entries.push_back(value + registers);
        } else if (directive == "system") {
            truth.systems.push_back(value);
        } else if (directive == "args") {
            // Every instruction with this opcode in the code ranges is
            // followed by this many bytes of data (a call's inline address).
            std::uint32_t count = 0;
            words >> count;
            arguments[static_cast<std::uint8_t>(std::stoul(value, nullptr, 16))] = count;
        } else if (directive == "hinted") {
            truth.floorHinted = std::stod(value);
        } else if (directive == "moves") {
            for (std::string word = value; !word.empty(); word.clear(), words >> word) {
                truth.moves.insert(*ParseHexAddress(word));
            }
        } else if (directive == "relocation") {
            truth.floorMoves = std::stod(value);
        } else if (directive == "floor") {
            std::string recall;
            std::string data;
            words >> recall >> data;
            truth.floorPrecision = std::stod(value);
            truth.floorRecall = std::stod(recall);
            truth.floorData = std::stod(data);
        } else {
            ranges.emplace_back(directive, value);
        }
    }
    auto memory = std::make_unique<ByteImage>();
    std::copy(image.begin(), image.end(), memory->begin());
    // Data and fill first: a code range walks past the bytes they mark (the
    // arguments after a call, say), so a range may hold them.
    const auto bounds = [](const std::string& range) {
        const std::size_t dash = range.find('-');
        const std::uint16_t first = *ParseHexAddress(range.substr(0, dash));
        const std::uint16_t last = dash == std::string::npos ? first : *ParseHexAddress(range.substr(dash + 1));
        return std::pair<std::uint32_t, std::uint32_t>{first, last};
    };
    for (const auto& [kind, range] : ranges) {
        const auto [first, last] = bounds(range);
        for (std::uint32_t address = first; kind != "code" && address <= last; ++address) {
            truth.bytes[static_cast<std::uint16_t>(address)] = Truth::Data;
        }
    }
    for (const auto& [kind, range] : ranges) {
        if (kind != "code") {
            continue;
        }
        const auto [first, last] = bounds(range);
        std::uint32_t address = first;
        while (address <= last) {
            if (truth.bytes.contains(static_cast<std::uint16_t>(address))) {
                ++address;
                continue;
            }
            const DecodedInstruction decoded =
                DecodeInstruction(*memory, static_cast<std::int32_t>(address - truth.origin), truth.origin);
            truth.bytes[static_cast<std::uint16_t>(address)] = Truth::Start;
            for (std::uint32_t k = 1; k < decoded.facts.length && address + k <= last; ++k) {
                truth.bytes[static_cast<std::uint16_t>(address + k)] = Truth::Operand;
            }
            address += decoded.facts.length;
            const auto after = arguments.find((*memory)[address - decoded.facts.length - truth.origin]);
            for (std::uint32_t k = 0; after != arguments.end() && k < after->second && address <= last; ++k) {
                truth.bytes[static_cast<std::uint16_t>(address++)] = Truth::Data;
            }
        }
    }
    return truth;
}

struct Score {
    double precision = 0;
    double recall = 0;
    double data = 0;
};

// What each loaded byte is, as the source writes it: an instruction's
// opcode or operand, a code address, or data.
using Roles = std::map<std::uint16_t, test::ListedRole>;

Score ScoreOf(const TruthMap& truth, const Roles& listed) {
    std::size_t predicted = 0;
    std::size_t right = 0;
    std::size_t starts = 0;
    std::size_t data = 0;
    std::size_t dataAsData = 0;
    for (const auto& [address, truthRole] : truth.bytes) {
        const auto found = listed.find(address);
        const test::ListedRole role = found == listed.end() ? test::ListedRole::Data : found->second;
        const bool start = role == test::ListedRole::Opcode;
        predicted += start ? 1 : 0;
        starts += truthRole == Truth::Start ? 1 : 0;
        right += start && truthRole == Truth::Start ? 1 : 0;
        if (truthRole == Truth::Data) {
            ++data;
            dataAsData += role == test::ListedRole::Data || role == test::ListedRole::Address ? 1 : 0;
        }
    }
    const auto share = [](std::size_t part, std::size_t whole) {
        return whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    return {share(right, predicted), share(right, starts), share(dataAsData, data)};
}

// With TARNWICK_SCORE_DETAIL set: the runs of addresses where the trace
// starts an instruction that the program's listing does not (what costs
// precision), and where the listing starts instructions the trace leaves as
// data (what costs recall), for whoever works on the trace.
void PrintMisses(const TruthMap& truth, const Roles& roles) {
    if (std::getenv("TARNWICK_SCORE_DETAIL") == nullptr) {
        return;
    }
    const auto start = [&](std::uint16_t address) {
        const auto found = roles.find(address);
        return found != roles.end() && found->second == test::ListedRole::Opcode;
    };
    const auto print = [&](const char* what, auto&& counts) {
        std::optional<std::uint16_t> from;
        std::uint16_t last = 0;
        const auto flush = [&] {
            if (from) {
                std::printf("  %s %s-%s\n", what, HexWord(*from).c_str(), HexWord(last).c_str());
            }
        };
        for (const auto& [address, role] : truth.bytes) {
            if (!counts(address, role)) {
                continue;
            }
            if (!from || address != last + 1) {
                flush();
                from = address;
            }
            last = address;
        }
        flush();
    };
    print("false start", [&](std::uint16_t address, Truth role) { return role != Truth::Start && start(address); });
    print("missed", [&](std::uint16_t address, Truth role) {
        const auto found = roles.find(address);
        const bool code = found != roles.end() && (found->second == test::ListedRole::Opcode ||
                                                   found->second == test::ListedRole::Operand);
        return role != Truth::Data && !code;
    });
}

// A truth map with the image it speaks of.
struct ScoredMap {
    std::string name;  // the map's file name
    TruthMap truth;
    std::filesystem::path imagePath;
    std::size_t length = 0;  // the bytes the map speaks of
    bool program = false;    // an Elf/OS program, which loads where its header says
    std::string entries;     // the map's entries as an info file's entry lines, which can say P and X as well
};

// Every truth map whose image is here: a sample image, or a program kept
// beside the map.
std::vector<ScoredMap> TruthMaps() {
    const std::filesystem::path folder = std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "truth";
    std::vector<ScoredMap> maps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".truth") {
            continue;
        }
        ScoredMap map;
        map.name = entry.path().filename().string();
        const std::string truthText = test::ReadBytes(entry.path());
        map.truth = ReadTruth(truthText, {});
        map.imagePath = test::CorpusFile(map.truth.image);
        if (map.imagePath.empty() && std::filesystem::exists(folder / map.truth.image)) {
            map.imagePath = folder / map.truth.image;
        }
        if (map.imagePath.empty()) {
            std::printf("%s: sample image %s not found, not scored\n", map.name.c_str(), map.truth.image.c_str());
            continue;
        }
        std::string image = test::ReadBytes(map.imagePath);
        // The map speaks of the bytes after an Elf/OS program's header.
        map.program = map.imagePath.extension() == ".elfos" && IsElfOsProgram(image);
        if (map.program) {
            image.erase(0, kElfOsHeaderLength);
        }
        map.length = image.size();
        map.truth = ReadTruth(truthText, image);
        for (const std::string& entryLine : map.truth.entries) {
            map.entries += "entry " + entryLine + "\n";
        }
        maps.push_back(std::move(map));
    }
    std::sort(maps.begin(), maps.end(), [](const ScoredMap& a, const ScoredMap& b) { return a.name < b.name; });
    return maps;
}

// The map's entries, and every instruction start of the truth an entry too.
std::string EveryStart(const ScoredMap& map) {
    std::string entries = map.entries;
    for (const auto& [address, role] : map.truth.bytes) {
        if (role == Truth::Start) {
            entries += "entry " + HexWord(address) + "\n";
        }
    }
    return entries;
}

// What the trace makes of each loaded byte of the map's image, in process:
// the job the command line runs for --asm, with entries as the info file
// and the map's systems as packs. An instruction cut off by the end of its
// run is written as bytes, and so are its operands.
// The job --asm runs on the map's image: entries as the info file, the
// map's systems as packs.
Job JobFor(const ScoredMap& map, const std::string& entries) {
    Job job;
    job.source = true;
    job.reports = false;
    if (!map.program) {
        job.origin = map.truth.origin;
    }
    for (const std::string& system : map.truth.systems) {
        const SystemPack* pack = FindSystemPack(system);
        EXPECT_NE(pack, nullptr) << system;
        if (pack != nullptr) {
            job.knowledge.packs.push_back({std::string(pack->name), std::string(pack->text), std::nullopt});
        }
    }
    // For measuring a change by hand (a rule off, a parameter moved): info
    // lines added to every map's; the figures checked then differ.
    const char* extra = std::getenv("TARNWICK_SCORE_INFO");
    job.knowledge.info = InfoText{"entries.info", entries + (extra != nullptr ? std::string(extra) + "\n" : ""),
                                  std::nullopt};
    return job;
}

Roles TracedRoles(const ScoredMap& map, const std::string& entries) {
    auto image = std::make_unique<ByteImage>();
    LoadResult load = LoadInputFile(map.imagePath, InputFormat::Auto, SpecialFiles::Read, *image);
    EXPECT_EQ(load.outcome, LoadOutcome::Loaded) << load.problem;
    const Job job = JobFor(map, entries);
    JobRun run(job, *image, load.image);
    EXPECT_EQ(run.Problem(), "");
    Roles roles;
    if (!run.Problem().empty()) {
        return roles;
    }
    const TraceResult& trace = run.Analyze().trace;
    bool cut = false;
    for (std::size_t position = 0; position < trace.roles.size(); ++position) {
        const auto address = static_cast<std::uint16_t>(load.image.origin + position);
        if (!load.image.Holds(address)) {
            continue;
        }
        const ByteRole role = trace.roles[position];
        cut = role == ByteRole::Opcode ? trace.cutOff[position] : cut;
        if ((role == ByteRole::Opcode || role == ByteRole::Operand) && !cut) {
            roles[address] = role == ByteRole::Opcode ? test::ListedRole::Opcode : test::ListedRole::Operand;
        } else if (role == ByteRole::AddressHigh || role == ByteRole::AddressLow) {
            roles[address] = test::ListedRole::Address;
        } else {
            roles[address] = test::ListedRole::Data;
        }
    }
    return roles;
}

// The source --asm writes of the map's image, as TracedRoles traces it.
std::string SourceOf(const ScoredMap& map) {
    auto image = std::make_unique<ByteImage>();
    LoadResult load = LoadInputFile(map.imagePath, InputFormat::Auto, SpecialFiles::Read, *image);
    return RunJob(JobFor(map, map.entries), *image, load.image, "\n").text;
}

// The source with every ORG a page higher (or lower, by -100H).
std::string MovedByAPage(const std::string& source, const std::string& by) {
    std::string moved;
    for (const std::string& line : test::SplitLines(source, "\n")) {
        const std::size_t org = line.find("ORG ");
        if (org != std::string::npos && line.find_first_not_of(' ') == org) {
            const std::size_t end = line.find(' ', org + 4);
            moved += line.substr(0, end) + by + (end == std::string::npos ? "" : line.substr(end)) + "\n";
        } else {
            moved += line + "\n";
        }
    }
    return moved;
}

// Source one can edit keeps working where it is put: assembled with its
// ORGs a page higher, the bytes that change are the ones that change in the
// author's own build moved alike (the truth map's moves).
TEST(TraceScore, SourceMovesAsTheAuthorsDoes) {
    if (test::Asm80Program().empty()) {
        GTEST_SKIP() << "asm80 not configured (scripts/test installs it)";
    }
    std::size_t scored = 0;
    for (const ScoredMap& map : TruthMaps()) {
        if (map.truth.moves.empty()) {
            continue;
        }
        SCOPED_TRACE(map.name);
        const std::string source = SourceOf(map);
        test::TempDir dir;
        // A page higher, or lower where the program reaches the top of memory
        // (the same bytes move either way).
        const bool down = map.truth.origin + map.length + 0x100 > kAddressSpace;
        const test::Assembled here = test::Assemble(source, dir, "here");
        const test::Assembled moved = test::Assemble(MovedByAPage(source, down ? "-100H" : "+100H"), dir, "moved");
        EXPECT_TRUE(here.ok) << here.log;
        EXPECT_TRUE(moved.ok) << moved.log;
        if (!here.ok || !moved.ok) {
            continue;
        }
        std::set<std::uint16_t> ours;
        for (std::uint32_t address = map.truth.origin; address < map.truth.origin + map.length; ++address) {
            const std::uint8_t before = (*here.image)[address - here.origin];
            const std::uint8_t after = (*moved.image)[(down ? address - 0x100 : address + 0x100) - moved.origin];
            if (before != after) {
                ours.insert(static_cast<std::uint16_t>(address));
            }
        }
        std::size_t both = 0;
        std::string missed;
        for (const std::uint16_t address : map.truth.moves) {
            if (ours.contains(address)) {
                ++both;
            } else if (missed.size() < 80) {
                missed += " " + HexWord(address);
            }
        }
        std::string extra;
        std::size_t extras = 0;
        for (const std::uint16_t address : ours) {
            if (!map.truth.moves.contains(address)) {
                extra += extras++ < 24 ? " " + HexWord(address) : "";
            }
        }
        const double share = static_cast<double>(both) / static_cast<double>(map.truth.moves.size());
        std::printf("%-16s relocation: %zu of %zu bytes that move in the author's build move in ours (%.3f); "
                    "not:%s; %zu more move in ours:%s\n",
                    map.truth.image.c_str(), both, map.truth.moves.size(), share, missed.c_str(), extras, extra.c_str());
        EXPECT_GE(share, map.truth.floorMoves.value_or(0.99));
        ++scored;
    }
    if (scored == 0) {
        GTEST_SKIP() << "no truth map says which bytes move";
    }
}

// The parameters that tests/tuning_moves.h says move a truth map do: the
// trace takes some byte of the map's image otherwise with the moved value.
TEST(TraceTuning, EachParameterMovesATruthMap) {
    const std::vector<ScoredMap> maps = TruthMaps();
    for (const test::TuningMove& move : test::kTuningMoves) {
        if (move.map.empty()) {
            continue;
        }
        const auto map = std::find_if(maps.begin(), maps.end(), [&](const ScoredMap& m) { return m.name == move.map; });
        if (map == maps.end()) {
            std::printf("%s: not scored, so %s is not moved\n", std::string(move.map).c_str(),
                        std::string(move.parameter).c_str());
            continue;
        }
        SCOPED_TRACE(std::string(move.parameter) + " " + std::to_string(move.value) + " on " + map->name);
        const std::string tuned =
            map->entries + "tune " + std::string(move.parameter) + " " + std::to_string(move.value) + "\n";
        EXPECT_NE(TracedRoles(*map, map->entries), TracedRoles(*map, tuned));
    }
    if (maps.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
}

TEST(TraceScore, RealRomsAgainstTheirListings) {
    const std::string readme = test::ReadBytes(TARNWICK_README);
    const std::vector<std::string> splitRows = test::SplitLines(
        test::ReadBytes(std::filesystem::path(TARNWICK_TEST_DATA_DIR) / "truth" / "README.md"), "\n");
    const std::vector<ScoredMap> maps = TruthMaps();
    for (const ScoredMap& map : maps) {
        SCOPED_TRACE(map.name);
        const TruthMap& truth = map.truth;
        const Roles roles = TracedRoles(map, map.entries);
        const Score score = ScoreOf(truth, roles);
        PrintMisses(truth, roles);
        // The map's row in the truth folder's README: its set (tuning, or
        // held out), and its figures both ways.
        const auto splitRow = std::find_if(splitRows.begin(), splitRows.end(), [&](const std::string& line) {
            return line.starts_with("| `" + map.name + "` |");
        });
        const std::vector<std::string> cells =
            splitRow == splitRows.end() ? std::vector<std::string>{} : test::SplitLines(*splitRow, " | ");
        const std::string set = cells.size() > 2 ? cells[2] : "no set";
        std::printf("%-16s %-8s instruction starts: precision %.3f, recall %.3f; data as data %.3f\n",
                    truth.image.c_str(), set.c_str(), score.precision, score.recall, score.data);
        // The README's table gives the same figures.
        char figures[64];
        std::snprintf(figures, sizeof figures, "| %.3f | %.3f | %.3f |", score.precision, score.recall, score.data);
        const std::vector<std::string> rows = test::SplitLines(readme, "\n");
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& line) {
            return line.find("| " + truth.image + " |") != std::string::npos;
        });
        EXPECT_TRUE(row != rows.end() && row->ends_with(figures))
            << "the README's score table should give " << truth.image << " " << figures;
        EXPECT_GE(score.precision, truth.floorPrecision);
        EXPECT_GE(score.recall, truth.floorRecall);
        EXPECT_GE(score.data, truth.floorData);

        // Told every place code starts, the trace still calls nothing code
        // that is not: a hint never costs precision.
        const Roles hinted = TracedRoles(map, EveryStart(map));
        const Score hintedScore = ScoreOf(truth, hinted);
        PrintMisses(truth, hinted);
        std::printf("%-16s %-8s with every start an entry: precision %.3f, recall %.3f\n", truth.image.c_str(),
                    set.c_str(), hintedScore.precision, hintedScore.recall);
        EXPECT_GE(hintedScore.precision, truth.floorHinted.value_or(truth.floorPrecision))
            << "with every start an entry";
        char hintedFigures[64];
        std::snprintf(hintedFigures, sizeof hintedFigures, " %.3f | %.3f |", hintedScore.precision,
                      hintedScore.recall);
        const std::string both = figures + std::string(hintedFigures);
        EXPECT_TRUE(splitRow != splitRows.end() && splitRow->ends_with(both))
            << "tests/data/truth/README.md should list " << map.name << " with its set and " << both;
    }
    if (maps.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
}

// The command line in process; or, for comparing one build with another,
// the program that TARNWICK_SCORE_CLI names, run on the same arguments.
std::string RunScored(const std::vector<std::string>& args, const test::TempDir& dir, int& code) {
    const char* other = std::getenv("TARNWICK_SCORE_CLI");
    if (other == nullptr) {
        return test::RunToText(args, code);
    }
    std::string command = std::string("\"") + other + "\"";
    for (const std::string& arg : args) {
        command += " \"" + arg + "\"";
    }
    const std::filesystem::path output = dir / "scored.asm";
    command += " > \"" + output.string() + "\"";
    code = std::system(command.c_str()) == 0 ? cli::kSuccess : cli::kSomeInputFailed;
    return test::ReadBytes(output);
}

// The source --asm writes of each map's image, with the map's entries and
// with every start an entry, assembled by asm80: its listing says of every
// byte what the trace does, so the scores above are the source's too. With
// TARNWICK_SCORE_CLI, the scores of that build's source instead, for
// comparing two versions of the trace.
TEST(TraceScore, SourceAssemblesToTheRolesOfTheTrace) {
    if (test::Asm80Program().empty()) {
        GTEST_SKIP() << "asm80 not configured (scripts/test installs it)";
    }
    const bool other = std::getenv("TARNWICK_SCORE_CLI") != nullptr;
    const std::vector<ScoredMap> maps = TruthMaps();
    for (const ScoredMap& map : maps) {
        SCOPED_TRACE(map.name);
        const TruthMap& truth = map.truth;
        for (const bool everyStart : {false, true}) {
            const std::string entries = everyStart ? EveryStart(map) : map.entries;
            test::TempDir dir;
            const std::filesystem::path infoPath = dir / "entries.info";
            test::WriteText(infoPath, entries);
            std::vector<std::string> args = {"--asm", "--info", infoPath.string()};
            if (!map.program) {
                args.insert(args.end(), {"--origin", HexWord(truth.origin)});
            }
            for (const std::string& system : truth.systems) {
                args.insert(args.end(), {"--system", system});
            }
            args.push_back(map.imagePath.string());
            int code = 0;
            const std::string source = RunScored(args, dir, code);
            ASSERT_EQ(code, cli::kSuccess) << source;
            const test::Assembled assembled = test::Assemble(source, dir, "score");
            ASSERT_TRUE(assembled.ok) << assembled.log;
            const Roles listed =
                test::ListedRoles(assembled.listing, static_cast<std::uint32_t>(truth.origin + map.length));
            const char* what = everyStart ? "with every start an entry" : "instruction starts";
            if (other) {
                const Score score = ScoreOf(truth, listed);
                PrintMisses(truth, listed);
                std::printf("%-16s %s: precision %.3f, recall %.3f; data as data %.3f\n", truth.image.c_str(), what,
                            score.precision, score.recall, score.data);
                continue;
            }
            std::vector<std::string> differ;
            for (const auto& [address, role] : TracedRoles(map, entries)) {
                const auto found = listed.find(address);
                if (found == listed.end() || found->second != role) {
                    differ.push_back(HexWord(address));
                }
            }
            EXPECT_TRUE(differ.empty()) << what << ": the listing makes " << differ.size()
                                        << " bytes otherwise than the trace, the first at " << differ.front();
        }
    }
    if (maps.empty()) {
        GTEST_SKIP() << "sample images not found";
    }
}

}  // namespace
}  // namespace tarnwick
