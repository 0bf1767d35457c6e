// SPDX-License-Identifier: BSD-2-Clause
// quolex3_solve: bad documents are refused with a message naming the field
// and a non-zero status, never a crash; a valid one solves like a direct call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>
#include <solver_QUOLEX3.h>

#include "quolex3_closed_loop.h"
#include "params_json.h"
#include "run_process.h"

namespace {

using nlohmann::json;
namespace cl = quolex3::closed_loop;

// A realistic PARAMS: straight running at 80 km/h, the first solve of the demo.
solver_QUOLEX3_params realistic_params() {
    solver_QUOLEX3_params p{};
    const auto x = cl::rolling_state(22.2);
    const cl::driver_request r{0.08, 0.0, 0.0};
    cl::fill_params(p, cl::initial_plan(x, r), x, r, cl::mpc_settings{});
    return p;
}

// One directory per test, valid only while a test runs, as current_test_info() is null otherwise.
// Names of parameterised tests contain slashes, so the path can be several levels deep and callers
// make it with create_directories.
std::filesystem::path scratch() {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return quolex3_test::private_dir() / (std::string(t->test_suite_name()) + "." + t->name());
}

// The arguments are appended to the quoted tool path as they are, so args must begin with a space
// and quote its own file names.
quolex3_test::process_result run_tool(const std::string& input, const std::string& args = "") {
    return quolex3_test::run_process(quolex3_test::quote(QUOLEX3_SOLVE_TOOL) + args, input, scratch());
}

struct bad_document {
    const char* name;
    // A function rather than a string, so that the documents of many megabytes are built when
    // their test runs and not while the table is initialised.
    std::function<std::string()> text;
    const char* message;  // expected in the error output
};

// GoogleTest finds this overload by argument type and prints the case's name; otherwise it would
// fall back to dumping the bytes of the struct.
void PrintTo(const bad_document& d, std::ostream* os) { *os << d.name; }

// Starts from a complete, valid document, so the edit is the only reason for a refusal. Defects
// that a json value cannot hold, such as a repeated key or a cut-off text, are made on the
// returned string instead.
std::string base_with(const std::function<void(json&)>& edit) {
    json j = quolex3::params_to_json(realistic_params());
    edit(j);
    return j.dump();
}

const bad_document bad_documents[] = {
    {"empty", [] { return std::string(); }, "not valid JSON"},
    {"truncated", [] {
         const std::string t = base_with([](json&) {});
         // Keeps 20 characters from the opening quote of the key, which ends the text inside the
         // array of 170 numbers; the message must then name x0 as the field being read.
         return t.substr(0, t.find("\"x0\"") + 20);
     }, "not valid JSON (in field x0)"},
    {"trailing_text", [] { return base_with([](json&) {}) + " x"; }, "not valid JSON"},
    {"top_level_array", [] { return std::string("[1, 2, 3]"); }, "PARAMS: expected a JSON object"},
    {"missing_x0", [] { return base_with([](json& j) { j.erase("x0"); }); }, "x0: missing"},
    {"missing_xinit", [] { return base_with([](json& j) { j.erase("xinit"); }); }, "xinit: missing"},
    {"missing_parameters", [] { return base_with([](json& j) { j.erase("all_parameters"); }); },
     "all_parameters: missing"},
    {"x0_string", [] { return base_with([](json& j) { j["x0"] = "0"; }); },
     "x0: expected an array of 170 numbers, got a string"},
    {"x0_short", [] { return base_with([](json& j) { j["x0"].erase(169); }); },
     "x0: expected 170 numbers, got 169"},
    {"xinit_long", [] { return base_with([](json& j) { j["xinit"].push_back(1.0); }); },
     "xinit: expected 6 numbers, got 7"},
    {"parameters_empty", [] { return base_with([](json& j) { j["all_parameters"] = json::array(); }); },
     "all_parameters: expected 50 numbers, got 0"},
    {"element_null", [] { return base_with([](json& j) { j["x0"][3] = nullptr; }); },
     "x0[3]: expected a number, got null"},
    {"element_string", [] { return base_with([](json& j) { j["all_parameters"][7] = "1"; }); },
     "all_parameters[7]: expected a number, got a string"},
    {"element_boolean", [] { return base_with([](json& j) { j["xinit"][0] = true; }); },
     "xinit[0]: expected a number, got a boolean"},
    {"element_nested", [] { return base_with([](json& j) { j["x0"][0] = json::array({1.0}); }); },
     "x0[0]: expected a number, got an array"},
    {"element_overflow", [] {
         // The number is a marker to be found again in the text. An infinity set in the json value
         // would be dumped as null, so the overflowing literal has to be put in by hand; 1e999 is
         // beyond the largest double, about 1.8e308.
         std::string t = base_with([](json& j) { j["xinit"][4] = 12345.0; });
         return t.replace(t.find("12345.0"), 7, "1e999");
     }, "(in field xinit)"},
    {"timeout_string", [] { return base_with([](json& j) { j["solver_timeout"] = "0.1"; }); },
     "solver_timeout: expected a number, got a string"},
    {"timeout_null", [] { return base_with([](json& j) { j["solver_timeout"] = nullptr; }); },
     "solver_timeout: expected a number, got null"},
    {"unknown_field", [] { return base_with([](json& j) { j["solver_timout"] = 0.1; }); },
     "solver_timout: unknown field"},
    {"empty_field_name", [] { return base_with([](json& j) { j[""] = 0.1; }); },
     "\"\": unknown field"},
    {"repeated_field", [] {
         std::string t = base_with([](json&) {});
         // Drops the closing brace and appends a second xinit of the right length, so only the
         // repetition can be at fault.
         return t.substr(0, t.size() - 1) + ",\"xinit\":[0,0,0,0,0,0]}";
     }, "xinit: given more than once"},
    {"deep_nesting", [] { return std::string(100000, '[') + std::string(100000, ']'); },
     "PARAMS: expected a JSON object"},
    // The parser would stop at a NUL byte and take the rest for the end.
    {"nul_then_garbage", [] { return base_with([](json&) {}) + std::string(1, '\0') + "garbage"; },
     "not valid JSON: a NUL byte at byte"},
    {"trailing_garbage_after_object", [] { return base_with([](json&) {}) + "}"; },
     "not valid JSON (after the end of the document's object)"},
    // Keys are echoed escaped and shortened: no raw control byte, no 15 MB line.
    {"key_with_nul", [] { return base_with([](json& j) { j[std::string("a\0b\n", 4)] = 1; }); },
     "a\\x00b\\x0A: unknown field"},
    {"huge_key", [] { return base_with([](json& j) { j[std::string(15u << 20, 'k')] = 1; }); },
     "... (15728640 bytes): unknown field"},
    // The parser's message quotes the bad token: escaped and shortened too.
    {"control_byte_token", [] { return std::string("{\"x0\":\x01\x7f\xff}"); },
     "not valid JSON (in field x0)"},
    {"unterminated_long_string", [] { return "{\"xinit\":\"" + std::string(1u << 20, 'a'); },
     "not valid JSON (in field xinit)"},
    // The largest array of objects under the size limit, refused in linear time.
    {"array_of_objects_16mb", [] {
         // The opening is 9 bytes with one object, and each round adds 3 bytes and one object. The
         // loop ends after 5592400 rounds at 16777209 bytes, giving the 5592401 elements in the
         // message; with the closing two bytes the text stays 5 bytes below 16 MiB.
         std::string t = "{\"x0\":[{}";
         while (t.size() < (16u << 20) - 8) t += ",{}";
         return t + "]}";
     }, "x0: expected 170 numbers, got 5592401"},
};

class BadDocument : public ::testing::TestWithParam<bad_document> {};

TEST_P(BadDocument, IsRefusedNamingTheField) {
    // Without arguments the tool reads the document from standard input.
    const auto r = run_tool(GetParam().text());
    ASSERT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << quolex3::printable(r.err, 2000);
    // A refused document must leave standard output empty, so that a consumer never takes an error
    // for a result.
    EXPECT_TRUE(r.out.empty()) << r.out;
    // One short line of printable text.
    EXPECT_LT(r.err.size(), 1000u);
    // The last byte, the line's newline, is left out. Writing i + 1 < size instead of size - 1
    // keeps an empty text from wrapping around. Bytes from 0x80 up fail one of the two comparisons
    // whether char is signed or not.
    for (std::size_t i = 0; i + 1 < r.err.size(); ++i)
        ASSERT_TRUE(r.err[i] >= 0x20 && r.err[i] < 0x7f) << "byte " << i << " of " << quolex3::printable(r.err, 2000);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadDocument, ::testing::ValuesIn(bad_documents),
                         [](const auto& info) { return std::string(info.param.name); });

// Each documented exit status, for every way a run can end.
TEST(QuolexSolveTool, ExitStatusTable) {
    const auto dir = scratch();
    std::filesystem::create_directories(dir);
    const auto doc = dir / "params.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(doc) << quolex3::params_to_json(realistic_params()).dump();
    const auto big = dir / "big.json";
    // One byte over the limit: 16777217 spaces.
    std::ofstream(big) << std::string((16u << 20) + 1, ' ');
    const std::string tool = quolex3_test::quote(QUOLEX3_SOLVE_TOOL);
    const std::string d = " " + quolex3_test::quote(doc.string());
    struct status_case {
        const char* name;
        std::string command;  // through the shell; standard error is captured
        int status;
        const char* message;  // in standard error
    };
    // Status 0 is a normal end, 1 a refused document, 2 a failure to read or write, and 3 a wrong
    // command line. The cases run through a shell because several depend on redirections such as a
    // closed descriptor.
    const status_case cases[] = {
        {"solved", tool + d + " >/dev/null", 0, ""},
        {"help", tool + " --help", 0, ""},
        {"refused", "echo '{}' | " + tool + " >/dev/null", 1, "x0: missing"},
        {"too_large", tool + " " + quolex3_test::quote(big.string()), 1, "larger than 16 MiB"},
        {"missing_file", tool + " /nonexistent/params.json", 2,
         "cannot open /nonexistent/params.json: No such file or directory"},
        {"directory", tool + " " + quolex3_test::quote(dir.string()), 2, "Is a directory"},
        {"closed_stdin", tool + " <&-", 2, "cannot read standard input"},
        {"full_disk", tool + d + " >/dev/full", 2, "cannot write standard output: No space left on device"},
        {"closed_stdout", tool + d + " >&-", 2, "cannot write standard output"},
        {"unknown_option", tool + " --bogus", 3, "--bogus"},
        {"bad_indent", tool + " --indent 99" + d, 3, "--indent"},
        {"two_files", tool + d + d, 3, "params.json"},
    };
    for (const auto& c : cases) {
        // The case's own redirections come last, inside the inner shell.
        const auto r = quolex3_test::run_process("sh -c " + quolex3_test::quote(c.command), "", dir / c.name);
        EXPECT_FALSE(r.signalled) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The help text goes to standard output, unlike the messages checked above.
        if (std::string(c.name) == "help") {
            EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
        }
    }
}

// A reader that has gone away (a closed pipe) is an output error with
// status 2, not a death by SIGPIPE.
TEST(QuolexSolveTool, BrokenPipeIsAnOutputError) {
    std::filesystem::create_directories(scratch());
    const auto doc = scratch() / "params.json";
    std::ofstream(doc) << quolex3::params_to_json(realistic_params()).dump();
    const auto err = scratch() / "stderr";
    int fds[2];
    // The read end is closed before the fork, so neither process holds a reader and the tool's
    // first write to the pipe must fail.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child only redirects and executes. If that fails it leaves through _exit, which skips
    // the test program's own cleanup; 127 then fails the status check in the parent.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::freopen(err.c_str(), "w", stderr);
        ::execl(QUOLEX3_SOLVE_TOOL, QUOLEX3_SOLVE_TOOL, doc.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // Death by SIGPIPE would show up here as a signal instead of an exit status.
    ASSERT_TRUE(WIFEXITED(raw)) << "signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_NE(quolex3_test::slurp(err).find("cannot write standard output: Broken pipe"), std::string::npos);
}

// The tests' files live in a directory of this run alone: made fresh, owned
// by this user, closed to others, a real directory (not a planted link).
// A fixed path under /tmp is shared with every other user and run.
TEST(QuolexSolveTool, ScratchFilesArePrivateToTheRun) {
    // Creating the test's own directory also makes sure that its parent, the one examined, exists.
    std::filesystem::create_directories(scratch());
    const auto dir = scratch().parent_path();
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report its target as a
    // directory.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir << " is not a plain directory";
    EXPECT_EQ(st.st_uid, ::geteuid()) << dir;
    // The mask includes the set-id and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
}

// Every double survives the document: the text carries all digits.
TEST(QuolexSolveTool, ParamsRoundTripBitForBit) {
    solver_QUOLEX3_params p = realistic_params();
    // The sum is 0.30000000000000004, which a text of 15 or 16 digits would not bring back.
    p.x0[5] = 0.1 + 0.2;
    p.xinit[3] = -1.0 / 3.0;
    // The smallest positive double, lost by a reader or writer that flushes subnormal numbers to
    // zero.
    p.all_parameters[49] = 5e-324;
    p.solver_timeout = 0.015;
    solver_QUOLEX3_params q{};
    const auto r = quolex3::parse_params(quolex3::params_to_json(p).dump(), q);
    ASSERT_TRUE(r.ok) << r.error;
    // Compares bytes, so it is stricter than == on the fields: 0.0 and -0.0 would count as
    // different. Both records start value-initialised.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

TEST(QuolexSolveTool, TimeoutIsOptionalAndIntegersAreNumbers) {
    json j = quolex3::params_to_json(realistic_params());
    j.erase("solver_timeout");
    j["xinit"][0] = 0;  // integer literal
    solver_QUOLEX3_params q{};
    // A leftover value, to show that a missing timeout is set to 0 and not merely left alone.
    q.solver_timeout = 7;
    const auto r = quolex3::parse_params(j.dump(), q);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(q.solver_timeout, 0.0);
    EXPECT_EQ(q.xinit[0], 0.0);
}

// The tool's answer for a document read from a file equals a direct solve of
// the same record, bit for bit (the JSON text keeps every digit).
TEST(QuolexSolveTool, ValidDocumentSolvesLikeADirectCall) {
    const solver_QUOLEX3_params p = realistic_params();
    std::filesystem::create_directories(scratch());
    const auto file = scratch() / "params.json";
    // Indented on purpose of reading like a hand-made file; the white space does not change the
    // values.
    std::ofstream(file) << quolex3::params_to_json(p).dump(2);
    const auto r = run_tool("", " " + quolex3_test::quote(file.string()));
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);

    static solver_QUOLEX3_output out;
    static solver_QUOLEX3_info info;
    // The same record solved in this process gives the reference. Iterations, objective, residual
    // and solution are then compared exactly.
    const int flag = solver_QUOLEX3_solve(&p, &out, &info, nullptr, solver_QUOLEX3_stage_eval);
    ASSERT_EQ(flag, SOLVER_QUOLEX3_OPTIMAL);
    EXPECT_EQ(doc.at("exitflag").get<int>(), flag);
    EXPECT_EQ(doc.at("message").get<std::string>(), solver_QUOLEX3_exitflag_message(flag));
    EXPECT_EQ(doc.at("info").at("it").get<int>(), info.it);
    EXPECT_EQ(doc.at("info").at("it2opt").get<int>(), 0);
    EXPECT_EQ(doc.at("info").at("pobj").get<double>(), info.pobj);
    EXPECT_EQ(doc.at("info").at("res_eq").get<double>(), info.res_eq);
    // The time differs from run to run, so it can only be checked for being positive.
    EXPECT_GT(doc.at("info").at("solvetime").get<double>(), 0.0);
    const char* names[10] = {"x01", "x02", "x03", "x04", "x05", "x06", "x07", "x08", "x09", "x10"};
    for (int k = 0; k < 10; ++k) {
        const auto& v = doc.at("output").at(names[k]);
        ASSERT_EQ(v.size(), 17u) << names[k];
        for (int j = 0; j < 17; ++j) EXPECT_EQ(v[j].get<double>(), solver_QUOLEX3_output_stage_const(&out, k)[j]) << names[k] << "[" << j << "]";
    }
    // The document is const, where operator[] on a missing key is undefined; the loop above has
    // already shown through at() that x01 exists with 17 entries.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(doc["output"]["x01"][11 + j].get<double>(), p.xinit[j]);
}

TEST(QuolexSolveTool, NonFiniteResultsAreWrittenAsNull) {
    solver_QUOLEX3_info info{};
    info.pobj = std::nan("");
    info.mu = INFINITY;
    solver_QUOLEX3_output out{};
    out.x05[3] = -INFINITY;
    // Called directly with a hand-made record, so no solve has to be brought to fail. The flag -7
    // is only passed through.
    const json j = quolex3::solve_to_json(-7, info, out);
    // A json number holding NaN is not null until it is dumped, so this passes only if
    // solve_to_json itself puts the null in.
    EXPECT_TRUE(j["info"]["pobj"].is_null());
    EXPECT_TRUE(j["info"]["mu"].is_null());
    EXPECT_TRUE(j["output"]["x05"][3].is_null());
    // The neighbour stays a number: only the non-finite element is replaced, not the whole stage.
    EXPECT_EQ(j["output"]["x05"][2].get<double>(), 0.0);
    // And the text stays valid JSON.
    EXPECT_NO_THROW(json::parse(j.dump()));
}

}  // namespace
