/*
 * Turns the text of an input script into a flat list of actions, one line at a time, stopping at
 * the first line it cannot read. Each line is split into a command and its words, and the words
 * are checked before anything is appended, so a rejected line adds no actions. Compound commands
 * are broken into primitive ones here: a click becomes moves and button changes, a key combination
 * becomes single presses and releases. Every action carries its script line number. Key names and
 * typed characters both rely on the keyboard mapping in input::key_for_char.
 */
#include "platform/backend/headless/script.h"

#include "platform/kernel/drives.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace win::headless {

namespace {

Action make_action(Action::Kind kind) {
    Action a;
    a.kind = kind;
    return a;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 would give where char is signed.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts a whole word only: "12x" fails because strtol stops before the end. A number too large
// for long comes back as the type's limit, which the range check refuses, so errno is not needed.
// *out is written only on success.
bool parse_int(const std::string& word, int* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (*end || v < -100000 || v > 100000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// The longest wait: the virtual clock orders two moments by their signed 32-bit difference.
constexpr long long kLongestWait = 2147483647;

// The sign is refused up front, so "-0" fails too. The upper limit is the largest int, which keeps
// the narrowing cast exact.
bool parse_wait(const std::string& word, int* out) {
    if (word.empty() || word[0] == '-') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (*end || errno == ERANGE || v > kLongestWait) return false;
    *out = static_cast<int>(v);
    return true;
}

void add_key(std::vector<Action>& out, int vk, bool down, int line) {
    Action a = make_action(Action::key);
    a.value = vk;
    a.down = down;
    a.line = line;
    out.push_back(a);
}

// Presses the modifiers, taps the key, and releases the modifiers last first.
void add_chord(std::vector<Action>& out, const std::vector<int>& modifiers, int vk, int line) {
    // Modifiers 1 and 2 with key K give six actions: 1 down, 2 down, K down, K up, 2 up, 1 up.
    for (int m : modifiers)
        add_key(out, m, true, line);
    add_key(out, vk, true, line);
    add_key(out, vk, false, line);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        add_key(out, *it, false, line);
}

// Appends two actions, a move to the point and then the button change, so the pointer is already
// there when the button goes down or up.
void add_button(std::vector<Action>& out, int x, int y, int button, bool down, int line) {
    Action m = make_action(Action::move);
    m.x = x;
    m.y = y;
    m.line = line;
    out.push_back(m);
    Action b = make_action(Action::button);
    b.x = x;
    b.y = y;
    b.value = button;
    b.down = down;
    b.line = line;
    out.push_back(b);
}

} // namespace

// Tries the name table first, then a single letter or digit, then other printable characters, then
// F1 to F24. The result ignores case, so "A" and "a" give the same key and neither reports Shift.
// `shifted` may be null.
int key_from_name(const std::string& name, bool* shifted) {
    struct Named {
        const char* name;
        int vk;
    };
    // The keys by their names, the names of key responses among them ("LeftArrow",
    // "Break", "SysReq"); Print and SysReq are one key, as are Pause and Break.
    static const Named names[] = {
        {"enter", VK_RETURN},       {"return", VK_RETURN},      {"esc", VK_ESCAPE},
        {"escape", VK_ESCAPE},      {"tab", VK_TAB},            {"space", VK_SPACE},
        {"backspace", VK_BACK},     {"delete", VK_DELETE},      {"del", VK_DELETE},
        {"insert", VK_INSERT},      {"home", VK_HOME},          {"end", VK_END},
        {"pageup", VK_PRIOR},       {"pagedown", VK_NEXT},      {"left", VK_LEFT},
        {"right", VK_RIGHT},        {"up", VK_UP},              {"down", VK_DOWN},
        {"leftarrow", VK_LEFT},     {"rightarrow", VK_RIGHT},   {"uparrow", VK_UP},
        {"downarrow", VK_DOWN},     {"clear", VK_CLEAR},        {"help", VK_HELP},
        {"pause", VK_PAUSE},        {"break", VK_PAUSE},        {"print", VK_SNAPSHOT},
        {"printscreen", VK_SNAPSHOT}, {"sysreq", VK_SNAPSHOT},  {"numlock", VK_NUMLOCK},
        {"scrolllock", VK_SCROLL},  {"capslock", VK_CAPITAL},   {"shift", VK_SHIFT},
        {"ctrl", VK_CONTROL},       {"control", VK_CONTROL},    {"cmd", VK_CONTROL},
        {"alt", VK_MENU},           {"opt", VK_MENU},
    };
    if (shifted) *shifted = false;
    std::string n = lower(name);
    for (const Named& k : names)
        if (n == k.name) return k.vk;
    // The virtual keys of letters and digits equal their upper-case ASCII codes: "a" gives 'A',
    // 65.
    if (n.size() == 1 && std::isalnum(static_cast<unsigned char>(n[0])))
        return std::toupper(static_cast<unsigned char>(n[0]));
    // Any other character of the keyboard is its key, with Shift where the keyboard
    // types it with Shift.
    int vk = 0;
    // Local variables take the lookup's answer, so a failed lookup cannot disturb the caller's
    // *shifted.
    bool shift = false;
    if (n.size() == 1 && std::isgraph(static_cast<unsigned char>(n[0])) &&
        input::key_for_char(static_cast<unsigned char>(n[0]), &vk, &shift)) {
        if (shifted) *shifted = shift;
        return vk;
    }
    // A lone "f" was already taken as the letter above. The function keys are consecutive, so "f5"
    // gives VK_F1 + 4; "f25" falls through to 0.
    if (n.size() >= 2 && n[0] == 'f') {
        int f = 0;
        if (parse_int(n.substr(1), &f) && f >= 1 && f <= 24) return VK_F1 + f - 1;
    }
    return 0;
}

// Appends to *actions without clearing it. On failure the actions of the earlier lines stay there,
// so the caller must look at the result before using them. *error is written only on failure.
bool parse_script(const std::string& text, std::vector<Action>* actions, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Captures the line counter by reference, so the message names the line being read at the time
    // of the call.
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so the numbers match those of the
        // script file.
        ++number;
        // getline removes only the line feed; a script with CRLF line ends would otherwise carry
        // the carriage return into typed text and file names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A NUL byte would end the line's text early and hide what follows it.
        if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");
        std::string body = line;
        size_t first = body.find_first_not_of(" \t");
        if (first == std::string::npos || body[first] == '#') continue;
        body = body.substr(first);
        std::istringstream words(body);
        std::string command;
        words >> command;
        command = lower(command);
        std::vector<std::string> args;
        if (command == "key") {
            // The key's name is taken as it stands, "#" too; a comment may follow it.
            std::string w;
            while (words >> w) {
                // Only a second word that starts with '#' begins a comment, so "key # note"
                // presses the '#' key. A second word of another kind is kept and makes the
                // argument count wrong, which is reported below.
                if (args.size() == 1 && w[0] == '#') break;
                args.push_back(w);
            }
        } else if (command != "type" && command != "screenshot") {
            // Here '#' cuts the line even inside a word: "move 10 20#x" reads as 10 and 20. For
            // type and screenshot `args` stays empty, as they take their text from `body`, where
            // '#' is an ordinary character.
            size_t hash = body.find('#');
            std::istringstream rest(hash == std::string::npos ? body : body.substr(0, hash));
            std::string w;
            // Discards the command word, which has been read already.
            rest >> w;
            while (rest >> w)
                args.push_back(w);
        }
        std::vector<int> n;
        // Reads the first `count` words as numbers into `n` and allows up to `optional_words`
        // more, which it leaves unread. `n` may be indexed only after this returned true.
        auto ints = [&](size_t count, size_t optional_words) {
            if (args.size() < count || args.size() > count + optional_words) return false;
            n.clear();
            for (size_t i = 0; i < count; ++i) {
                int v;
                if (!parse_int(args[i], &v)) return false;
                n.push_back(v);
            }
            return true;
        };
        // A missing word means the left button; an unknown one fails. The codes are 0 left, 1
        // right and 2 middle.
        auto button_of = [&](size_t index, int* button) {
            if (args.size() <= index) {
                *button = 0;
                return true;
            }
            std::string b = lower(args[index]);
            if (b == "right")
                *button = 1;
            else if (b == "left")
                *button = 0;
            else if (b == "middle")
                *button = 2;
            else
                return false;
            return true;
        };
        if (command == "wait") {
            int ms = 0;
            // Uses its own parser because parse_int stops at 100000000, below the longest wait.
            if (args.size() != 1 || !parse_wait(args[0], &ms))
                return fail("wait takes a number of milliseconds from 0 to " + std::to_string(kLongestWait));
            Action a = make_action(Action::wait);
            a.value = ms;
            a.line = number;
            actions->push_back(a);
        } else if (command == "move") {
            if (!ints(2, 0)) return fail("move takes X Y");
            Action a = make_action(Action::move);
            a.x = n[0];
            a.y = n[1];
            a.line = number;
            actions->push_back(a);
        } else if (command == "click" || command == "down" || command == "up") {
            int button;
            // The order of the two checks ensures that button_of runs only once the coordinates
            // are valid, and `button` is set whenever both pass.
            if (!ints(2, 1) || !button_of(2, &button)) return fail(command + " takes X Y [right]");
            // A click meets both conditions, so it yields four actions: move, press, move,
            // release.
            if (command != "up") add_button(*actions, n[0], n[1], button, true, number);
            if (command != "down") add_button(*actions, n[0], n[1], button, false, number);
        } else if (command == "drag") {
            if (!ints(4, 0)) return fail("drag takes X1 Y1 X2 Y2");
            add_button(*actions, n[0], n[1], 0, true, number);
            const int steps = 8;
            for (int i = 1; i <= steps; ++i) {
                Action m = make_action(Action::move);
                // Multiplying before dividing keeps the fraction until the end: from 0 to 100 the
                // points are 12, 25, 37, 50, 62, 75, 87 and 100, so the last step lands exactly on
                // the target. With parse_int's range the product is at most 100100000 * 8 =
                // 800800000, which fits an int.
                m.x = n[0] + (n[2] - n[0]) * i / steps;
                m.y = n[1] + (n[3] - n[1]) * i / steps;
                m.line = number;
                actions->push_back(m);
            }
            add_button(*actions, n[2], n[3], 0, false, number);
        } else if (command == "key") {
            if (args.size() != 1) return fail("key takes one key name, such as Enter or Ctrl+Q");
            std::vector<int> modifiers;
            std::string spec = args[0];
            size_t plus;
            // A '+' at the very end is not a separator but part of the key: "Ctrl++" splits into
            // Ctrl and "+", and a plain "+" is the plus key. "Ctrl+" is left whole and fails as an
            // unknown key.
            while ((plus = spec.find('+')) != std::string::npos && plus + 1 < spec.size()) {
                int m = key_from_name(spec.substr(0, plus));
                // Compares key codes rather than names, so aliases such as "control", "cmd" and
                // "opt" work as modifiers too.
                if (m != VK_SHIFT && m != VK_CONTROL && m != VK_MENU)
                    return fail("unknown modifier in '" + args[0] + "'");
                modifiers.push_back(m);
                spec = spec.substr(plus + 1);
            }
            bool shifted = false;
            int vk = key_from_name(spec, &shifted);
            if (!vk) return fail("unknown key '" + args[0] + "'");
            const auto held = [&](int m) { return std::find(modifiers.begin(), modifiers.end(), m) != modifiers.end(); };
            // Shift is added only when the script did not name it, so "Shift+?" presses it once,
            // while "Ctrl+?" becomes Ctrl, Shift and the key.
            if (shifted && !held(VK_SHIFT)) modifiers.push_back(VK_SHIFT);
            // With Ctrl the Pause key is the break key, as the keyboard reports it.
            if (vk == VK_PAUSE && held(VK_CONTROL)) vk = VK_CANCEL;
            add_chord(*actions, modifiers, vk, number);
        } else if (command == "type") {
            // Just one blank after the command is dropped; further leading and trailing blanks are
            // typed. A bare "type" is accepted and adds nothing.
            size_t at = body.find_first_of(" \t");
            std::string typed = at == std::string::npos ? "" : ansi_from_utf8(body.substr(at + 1));
            // The unsigned type keeps bytes above 127 positive, both for the lookup and for the
            // value stored in the action.
            for (unsigned char ch : typed) {
                int vk;
                bool shift;
                if (input::key_for_char(ch, &vk, &shift)) {
                    add_chord(*actions, shift ? std::vector<int>{VK_SHIFT} : std::vector<int>{}, vk, number);
                } else {
                    // A character that no key types is passed on as a character code, without any
                    // key press.
                    Action c = make_action(Action::character);
                    c.value = ch;
                    c.line = number;
                    actions->push_back(c);
                }
            }
        } else if (command == "screenshot") {
            const size_t at = body.find_first_of(" \t");
            // Blanks around the name are trimmed but those inside it stay, so a file name may
            // contain spaces.
            const size_t start = at == std::string::npos ? std::string::npos : body.find_first_not_of(" \t", at);
            std::string file = start == std::string::npos ? "" : body.substr(start);
            while (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
                file.pop_back();
            if (file.empty()) return fail("screenshot takes a file name");
            Action a = make_action(Action::screenshot);
            a.text = file;
            a.line = number;
            actions->push_back(a);
        } else if (command == "focus-out" || command == "focus-in") {
            if (!args.empty()) return fail(command + " takes nothing");
            Action a = make_action(Action::focus);
            // Both commands share one action kind; `down` is true for gaining the focus and false
            // for losing it.
            a.down = command == "focus-in";
            a.line = number;
            actions->push_back(a);
        } else if (command == "quit") {
            if (!args.empty()) return fail("quit takes nothing");
            Action a = make_action(Action::quit);
            a.line = number;
            actions->push_back(a);
        } else {
            return fail("unknown command '" + command + "'");
        }
    }
    // An empty script, or one with comments only, also succeeds and adds no actions.
    return true;
}

} // namespace win::headless
