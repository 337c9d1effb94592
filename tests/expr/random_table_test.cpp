// A table of generated expressions over the variable store, with the value (its type and
// text) or the error each one gave when the table was written: a change to the
// interpreter, its values or its functions must leave every line as it stands. The
// expressions come from a fixed generator, so the table lists them in the same order.
// With QUILLORA_WRITE_EXPR_TABLE set to a path the test writes the table there instead.
#include "expr/var_fixture.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "support/test_paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A small generator of its own, so that the expressions do not depend on a library's
// random numbers.
class Generator {
  public:
    uint32_t next(uint32_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33) % below;
    }
    std::string operand() {
        static const char* const atoms[] = {"0", "1", "2", "3", "7", "-4", "10", "255", "100000", "2147483647",
                                            "0.5", "2.25", "-1.75", "1e3", "\"\"", "\"ab\"", "\"7\"", "\"3.5\"",
                                            "\"x y\"", "\"abcdefgh\"", "score", "title", "-0.25", "\"-3\""};
        return atoms[next(std::size(atoms))];
    }
    std::string expression(int depth) {
        if (depth == 0) return operand();
        switch (next(6)) {
        case 0: return operand();
        case 1: {
            static const char* const unary[] = {"-", "~"};
            return std::string(unary[next(2)]) + "(" + expression(depth - 1) + ")";
        }
        case 2: {
            static const char* const one[] = {"ABS", "INT", "Sign", "Round", "CharCount", "UpperCase", "LowerCase",
                                              "WordCount", "NumCount"};
            return std::string(one[next(std::size(one))]) + "(" + expression(depth - 1) + ")";
        }
        case 3: {
            static const char* const two[] = {"MOD", "Find", "RepeatString", "GetWord", "GetNumber", "Char"};
            const char* f = two[next(std::size(two))];
            if (std::string(f) == "Char") return std::string(f) + "(" + expression(depth - 1) + ")";
            return std::string(f) + "(" + expression(depth - 1) + ", " + expression(depth - 1) + ")";
        }
        default: {
            static const char* const binary[] = {"+", "-", "*", "/", "^", "**", "&", "|", "=", "<>", "<", ">", "<=",
                                                 ">="};
            return "(" + expression(depth - 1) + " " + binary[next(std::size(binary))] + " " + expression(depth - 1) +
                   ")";
        }
        }
    }

  private:
    uint64_t state = 61;
};

constexpr int TABLE_SIZE = 600;

const char* type_name(int16_t type) {
    switch (type) {
    case VT_STRING: return "text";
    case VT_INTEGER: return "integer";
    case VT_REAL: return "real";
    default: return "other";
    }
}

// The text with its control characters and backslashes written as \xNN, so that a
// line of the table stays one line.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 32 || c == '\\' || c == 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Compares the generated lines with the table in tests/fixtures/expr/, or writes them to the
// file that the environment variable names (to make the table again with the code as it is).
void expect_table(const std::vector<std::string>& lines, const char* write_variable, const char* fixture) {
    if (const char* out = std::getenv(write_variable)) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& line : lines) file << line << '\n';
        return;
    }
    std::ifstream file(std::string(QUILLORA_SOURCE_DIR) + "/tests/fixtures/expr/" + fixture, std::ios::binary);
    ASSERT_TRUE(file.good()) << fixture;
    std::string expected;
    size_t n = 0;
    while (std::getline(file, expected)) {
        ASSERT_LT(n, lines.size()) << "the table has more lines than the generator";
        EXPECT_EQ(lines[n], expected);
        ++n;
    }
    EXPECT_EQ(n, lines.size());
}

class RandomTableTest : public VarStoreTest {
  protected:
    // One line of the table: the source, the compile error, the evaluation error, the
    // value's type and its text (a real also with all its digits), then the type and text of
    // score and title after it.
    std::string line_of(const std::string& source) {
        std::ostringstream line;
        line << source << '\t';
        EXPECT_EQ(exvar_initialize(), 0);
        MemHandle block = nullptr;
        int32_t size = 0, position = 0, length = 0;
        int compiled = ev_compile_text(0x00010010, source.c_str(), &block, &size, 0, 0, 0, 0, &position, &length);
        line << compiled;
        if (compiled != 0) {
            line << ' ' << position << ' ' << length;
            return line.str();
        }
        Value result;
        int error = ev_evaluate_block(0x00010010, block, &result, 1);
        mem_free(block);
        line << '\t' << error << '\t' << type_name(result.type) << '\t' << escaped(text_of(result));
        if (result.type == VT_REAL) {
            char digits[40];
            std::snprintf(digits, sizeof digits, "%.17g", result.u.real);
            line << '\t' << digits;
        }
        ev_free_value(&result);
        for (uint16_t variable : {1, 2}) {
            Value v = read(variable);
            line << '\t' << type_name(v.type) << '\t' << escaped(text_of(v));
            ev_free_value(&v);
        }
        return line.str();
    }
};

TEST_F(RandomTableTest, GeneratedExpressionsGiveTheValuesAndErrorsOfTheTable) {
    Generator generator;
    std::vector<std::string> lines;
    for (int n = 0; n < TABLE_SIZE; ++n) {
        std::string source = generator.expression(1 + static_cast<int>(generator.next(4)));
        // Half of them also assign, so that the result goes through a variable.
        if (generator.next(2) == 0) source = std::string(generator.next(2) ? "score" : "title") + " := " + source;
        lines.push_back(line_of(source));
    }
    expect_table(lines, "QUILLORA_WRITE_EXPR_TABLE", "random_table.txt");
}

// Runs of statements that build texts, hand them between the variables and the array and
// read them back, with a save of the store between two of them: the same generator, its
// own table.
TEST_F(RandomTableTest, GeneratedStatementsGiveTheValuesOfTheirTable) {
    Generator generator;
    static const char* const places[] = {"score", "title"};
    std::vector<std::string> lines;
    for (int n = 0; n < TABLE_SIZE / 2; ++n) {
        EXPECT_EQ(exvar_initialize(), 0);
        std::ostringstream line;
        for (int k = 0; k < 4; ++k) {
            const char* place = places[generator.next(2)];
            const char* other = places[generator.next(2)];
            const std::string index = std::to_string(generator.next(5));
            std::string source;
            switch (generator.next(4)) {
            case 0: source = std::string(place) + " := " + other + " ^ " + generator.expression(2); break;
            case 1: source = "ArraySet(" + index + ", " + other + " ^ " + generator.expression(1) + ")"; break;
            case 2: source = std::string(place) + " := ArrayGet(" + index + ") ^ " + other; break;
            default:
                source = std::string(place) + " := " + generator.expression(2) + "\r\n" + other + " := " + other +
                         " + CharCount(" + place + ")";
                break;
            }
            MemHandle code = nullptr;
            int32_t size = 0, position = 0, length = 0;
            const int compiled = ev_compile_text(0x00010010, source.c_str(), &code, &size, 1, 0, 0, 0, &position, &length);
            line << escaped(source) << '\t' << compiled;
            if (compiled == 0) {
                Value result;
                line << '\t' << ev_evaluate_block(0x00010010, code, &result, 1);
                ev_free_value(&result);
                mem_free(code);
            }
            if (k == 1) {
                uint8_t saved[VAR_SAVED_BLOCK_SIZE];
                EXPECT_EQ(exvar_save(saved), 0);
            }
            for (uint16_t variable : {1, 2}) {
                Value v = read(variable);
                line << '\t' << type_name(v.type) << '\t' << escaped(text_of(v));
                ev_free_value(&v);
            }
            for (int element = 0; element < 5; ++element) {
                Value v;
                exvar_array_get(element, &v);
                line << '\t' << escaped(text_of(v));
                ev_free_value(&v);
            }
            line << '\t';
        }
        lines.push_back(line.str());
    }
    expect_table(lines, "QUILLORA_WRITE_STATEMENT_TABLE", "statement_table.txt");
}

} // namespace
