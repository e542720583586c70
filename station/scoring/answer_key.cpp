/*
 * Turns the text of an answer key into an AnswerKey for one card format, and gives the points of a
 * value read from a sheet. ParseAnswerKey runs a KeyReader over the text: each line is checked
 * against the layout and stored, and what depends on the defaults is filled in only after the last
 * line. Errors travel up as strings, an empty one meaning success, and the first one ends the
 * reading. The scoring methods work on the finished key and need the layout it was parsed with.
 */
#include "answer_key.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

namespace kesvar::station {
namespace {

// The settings a question's line or the default line may carry.
struct Settings {
    // An empty optional means "not given", which differs from a given 0: Finish falls back to the
    // defaults only for the former, and ReadSetting uses the same state to notice a setting given
    // twice.
    std::optional<double> points, wrong, blank, multi;
};

const char* const kSettingNames = "points, wrong, blank, multi";

// Returns a pointer to member, so that ReadSetting can fill either the defaults or one question's
// settings with the same code; null for an unknown name.
std::optional<double> Settings::*SettingOf(std::string_view name) {
    static const std::pair<std::string_view, std::optional<double> Settings::*> table[] = {
        {"points", &Settings::points},
        {"wrong", &Settings::wrong},
        {"blank", &Settings::blank},
        {"multi", &Settings::multi},
    };
    for (const auto& [settingName, member] : table) {
        if (settingName == name) return member;
    }
    return nullptr;
}

// The whole text must be one finite number: "1.5x" and an empty text give none. from_chars also
// accepts "nan" and "inf", and the finite test keeps them out; NaN in particular must not come
// from the key, because ReadAnswer uses it to mark points not yet known.
std::optional<double> ReadPoints(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Takes a whole decimal number from 1 up: "0", "-3", "12a", an empty text and a number too large
// for int all give none.
std::optional<int> ReadQuestionNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty() || value < 1) return std::nullopt;
    return value;
}

// The carriage return is among the stripped characters, so lines ended by CR LF read the same as
// lines ended by LF.
std::string Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Runs of white space yield no empty words, which ReadAnswer relies on when it looks at a word's
// first character.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Serves one text: the key, the defaults and the section map build up from line to line and are
// not reset. After an error the key is only partly filled. The layout is held by reference and
// must outlive the reader.
class KeyReader {
public:
    explicit KeyReader(const AnswerLayout& cardLayout) : layout(cardLayout) {}

    std::string Read(std::string_view text) {
        int lineNumber = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            // find gives npos when no line feed is left, and min turns that into the end of the
            // text. The next start is then past the end, which stops the loop; an empty text is
            // read as one empty line.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            ++lineNumber;
            std::string error = ReadLine(text.substr(start, end - start), lineNumber);
            if (!error.empty()) return "line " + std::to_string(lineNumber) + ": " + error;
            start = end + 1;
        }
        if (std::string error = Finish(); !error.empty()) return error;
        return {};
    }

    AnswerKey key;

private:
    const AnswerLayout& layout;
    Settings defaults;
    int defaultsLine = 0;
    // Entry i belongs to key.questions[i], so both must grow together and the questions may not be
    // reordered until Finish has used these.
    std::vector<Settings> questionSettings;  // beside key.questions, before the defaults apply
    // Spans all sections, because a question may belong to one at most.
    std::map<int, std::string> sectionOf;    // question -> section name

    std::string ReadLine(std::string_view raw, int lineNumber) {
        // The comment is cut before trimming, so a line holding only blanks and a comment counts
        // as empty.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) return {};
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return "expected 'default:', 'section:' or a question number and ':'";
        }
        const std::string head = Trim(std::string_view(line).substr(0, colon));
        // For "3: A=2 C=1" the head is "3" and the words are "A=2" and "C=1".
        const std::vector<std::string> words = Words(line.substr(colon + 1));
        if (head == "default") return ReadDefaults(words, lineNumber);
        if (head == "section") return ReadSection(words, lineNumber);
        const std::optional<int> question = ReadQuestionNumber(head);
        if (!question) {
            return "'" + head + "' is not 'default', 'section' or a question number";
        }
        return ReadQuestion(*question, words, lineNumber);
    }

    // "name=value" with a name of more than one letter ("A=2" is a weighted answer).
    static bool IsSetting(const std::string& word) {
        // The position of "=" is the length of the name: 1 in "A=2", so an answer, and 5 in
        // "wrong=-0.5", so a setting. A word starting with "=" also goes to ReadAnswer, which
        // refuses it.
        const std::size_t equals = word.find('=');
        return equals != std::string::npos && equals > 1;
    }

    // Expects a word that IsSetting has accepted, so the "=" is there to split at.
    std::string ReadSetting(const std::string& word, Settings& settings) {
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const auto member = SettingOf(name);
        if (member == nullptr) {
            return "unknown setting '" + name + "' (" + kSettingNames + ")";
        }
        const std::optional<double> value = ReadPoints(word.substr(equals + 1));
        if (!value) return "'" + word.substr(equals + 1) + "' is not a number (" + name + ")";
        if (settings.*member) return "'" + name + "' is given twice";
        settings.*member = value;
        return {};
    }

    std::string ReadDefaults(const std::vector<std::string>& words, int lineNumber) {
        if (defaultsLine != 0) {
            return "'default:' is given twice (first on line " + std::to_string(defaultsLine) + ")";
        }
        // Line numbers start at 1, so 0 can stand for "no default line yet".
        defaultsLine = lineNumber;
        for (const std::string& word : words) {
            if (!IsSetting(word)) {
                return "'" + word + "': 'default:' takes settings only (" + kSettingNames + ")";
            }
            if (std::string error = ReadSetting(word, defaults); !error.empty()) return error;
        }
        return {};
    }

    std::string CheckQuestion(int question) const {
        if (layout.Field(question) != nullptr) return {};
        return "question " + std::to_string(question) + " is not on the card (its format has " +
               std::to_string(layout.fields.size()) + " questions)";
    }

    // The question must already have passed CheckQuestion, since the field found here is used
    // without a null test.
    std::string ReadAnswer(const std::string& word, QuestionKey& question) const {
        const AnswerField& field = *layout.Field(question.question);
        const char letter = word[0];
        // Lets through a single letter or a letter followed by "=": "A" and "A=2" pass, "AB" does
        // not.
        if (word.size() > 1 && word[1] != '=') {
            return "question " + std::to_string(question.question) + ": '" + word +
                   "' is neither an answer nor a setting";
        }
        if (field.labels.find(letter) == std::string::npos) {
            return "question " + std::to_string(question.question) + ": '" + std::string(1, letter) +
                   "' is not one of its answers (" + field.labels + ")";
        }
        for (const auto& [given, points] : question.answers) {
            if (given == letter) {
                return "question " + std::to_string(question.question) + ": the answer '" +
                       std::string(1, letter) + "' is given twice";
            }
        }
        // The value cannot be settled yet: "points=" may follow on the same line, and the default
        // line may come later in the text. Finish replaces the NaN.
        double points = std::numeric_limits<double>::quiet_NaN();  // the question's points
        if (word.size() > 1) {
            const std::optional<double> value = ReadPoints(word.substr(2));
            if (!value) return "'" + word.substr(2) + "' is not a number (answer " + word.substr(0, 1) + ")";
            points = *value;
        }
        question.answers.emplace_back(letter, points);
        return {};
    }

    std::string ReadQuestion(int number, const std::vector<std::string>& words, int lineNumber) {
        if (std::string error = CheckQuestion(number); !error.empty()) return error;
        for (const QuestionKey& earlier : key.questions) {
            if (earlier.question == number) {
                return "question " + std::to_string(number) + " is given twice (first on line " +
                       std::to_string(earlier.line) + ")";
            }
        }
        QuestionKey question;
        question.question = number;
        question.line = lineNumber;
        Settings settings;
        for (const std::string& word : words) {
            std::string error;
            if (word == "drop") {
                question.dropped = true;
            } else if (IsSetting(word)) {
                error = ReadSetting(word, settings);
            } else {
                error = ReadAnswer(word, question);
            }
            if (!error.empty()) return error;
        }
        // "5: drop" may stand alone, while "5: wrong=-1" is refused. A dropped question may still
        // list answers, and they are kept.
        if (question.answers.empty() && !question.dropped) {
            return "question " + std::to_string(number) + " has no answer (give one, or 'drop')";
        }
        // Stored only once the whole line has been accepted, and in step with questionSettings.
        key.questions.push_back(std::move(question));
        questionSettings.push_back(settings);
        return {};
    }

    // "name 1-10,12 15": the questions of a section, in ranges and single numbers.
    std::string ReadSection(const std::vector<std::string>& words, int lineNumber) {
        if (words.size() < 2) return "'section:' needs a name and its questions (1-10,12)";
        Section section;
        section.name = words[0];
        section.line = lineNumber;
        for (const Section& earlier : key.sections) {
            if (earlier.name == section.name) {
                return "section '" + section.name + "' is given twice (first on line " +
                       std::to_string(earlier.line) + ")";
            }
        }
        std::string list;
        // Joining the words with commas leaves one separator to split at: "1-10,12 15" becomes
        // "1-10,12,15,". A list written "1-3, 5" becomes "1-3,,5,", and the empty item is skipped
        // below.
        for (std::size_t i = 1; i < words.size(); ++i) list += words[i] + ",";
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');) {
            if (item.empty()) continue;
            const std::size_t dash = item.find('-');
            const std::optional<int> from = ReadQuestionNumber(item.substr(0, dash));
            // Without a dash the item is a range of one question. "-5" fails because its first
            // part is empty, and "5-3" because it runs backwards.
            const std::optional<int> to =
                dash == std::string::npos ? from : ReadQuestionNumber(item.substr(dash + 1));
            if (!from || !to || *to < *from) {
                return "section '" + section.name + "': '" + item +
                       "' is not a question number or a range such as 1-10";
            }
            for (int question = *from; question <= *to; ++question) {
                // Checked inside the loop, so a huge range ends at the first number beyond the
                // card instead of being walked to its end.
                if (std::string error = CheckQuestion(question); !error.empty()) return error;
                // emplace leaves an existing entry alone and returns it, which supplies the other
                // section's name for the message. A question repeated within one list, as in
                // "1-5,3", is caught here too.
                const auto [where, added] = sectionOf.emplace(question, section.name);
                if (!added) {
                    return "question " + std::to_string(question) + " is in section '" +
                           where->second + "' already";
                }
                section.questions.push_back(question);
            }
        }
        key.sections.push_back(std::move(section));
        return {};
    }

    // The defaults apply to every question, wherever the default line stands; a multi-mark
    // gives what a wrong answer gives unless the key says otherwise.
    std::string Finish() {
        // Must run before the sort, because the settings are matched to the questions by index.
        for (std::size_t i = 0; i < key.questions.size(); ++i) {
            QuestionKey& question = key.questions[i];
            const Settings& own = questionSettings[i];
            const double points = own.points.value_or(defaults.points.value_or(1));
            question.wrong = own.wrong.value_or(defaults.wrong.value_or(0));
            question.blank = own.blank.value_or(defaults.blank.value_or(0));
            // Needs question.wrong already set. With "default: wrong=-0.25" and "4: C wrong=-0.5",
            // a multi-mark on question 4 gives -0.5; a multi on the default line would come before
            // that.
            question.multi = own.multi.value_or(defaults.multi.value_or(question.wrong));
            for (auto& [letter, answerPoints] : question.answers) {
                // Only answers without points of their own are filled: in "3: A=2 C points=3", A
                // keeps 2 and C gets 3.
                if (std::isnan(answerPoints)) answerPoints = points;
            }
        }
        std::sort(key.questions.begin(), key.questions.end(),
                  [](const QuestionKey& a, const QuestionKey& b) { return a.question < b.question; });
        // Waits for the end of the text, since a section line may stand before the lines of its
        // questions. A dropped question counts as being in the key.
        for (const Section& section : key.sections) {
            for (const int question : section.questions) {
                if (key.Question(question) == nullptr) {
                    return "line " + std::to_string(section.line) + ": section '" + section.name +
                           "': question " + std::to_string(question) + " is not in the key";
                }
            }
        }
        return {};
    }
};

}  // namespace

// Whatever is neither blank, multi-mark nor a listed answer gets the points of a wrong one. The
// dropped flag is not looked at here; that is left to the caller.
double QuestionKey::Score(const AnswerLayout& layout, char value) const {
    if (value == layout.multiMark) return multi;
    if (value == layout.blank) return blank;
    for (const auto& [letter, points] : answers) {
        if (letter == value) return points;
    }
    return wrong;
}

// Starts from the blank and the multi-mark because the labels do not include them. For "3: A=2 C=1
// wrong=-0.5" on labels ABCD the candidates are 0, -0.5, 2, -0.5, 1 and -0.5, so the result is 2.
// The question must be on the given layout.
double QuestionKey::Highest(const AnswerLayout& layout) const {
    const AnswerField& field = *layout.Field(question);
    double highest = std::max(Score(layout, layout.blank), Score(layout, layout.multiMark));
    for (const char label : field.labels) highest = std::max(highest, Score(layout, label));
    return highest;
}

// Only values the field can hold count. For a field whose one label is Y, "Y wrong=-1 multi=0" has
// a lowest score of 0, since no label there is wrong.
double QuestionKey::Lowest(const AnswerLayout& layout) const {
    const AnswerField& field = *layout.Field(question);
    double lowest = std::min(Score(layout, layout.blank), Score(layout, layout.multiMark));
    for (const char label : field.labels) lowest = std::min(lowest, Score(layout, label));
    return lowest;
}

// Meaningful once Finish has filled in the points. The exact comparisons work because 0 and 1 have
// exact double values.
bool QuestionKey::Dichotomous() const {
    return answers.size() == 1 && answers[0].second == 1 && wrong == 0 && blank == 0 &&
           multi == 0;
}

// The pointer goes into the questions vector, so it holds only until that vector is changed or
// destroyed.
const QuestionKey* AnswerKey::Question(int number) const {
    for (const QuestionKey& question : questions) {
        if (question.question == number) return &question;
    }
    return nullptr;
}

KeyResult ParseAnswerKey(std::string_view text, const AnswerLayout& layout) {
    KeyResult result;
    if (layout.fields.empty()) {
        result.error = "the card format has no answer fields (F commands)";
        return result;
    }
    KeyReader reader(layout);
    result.error = reader.Read(text);
    // On an error the result keeps an empty key, not the part read so far.
    if (result.Ok()) result.key = std::move(reader.key);
    return result;
}

KeyResult LoadAnswerKey(const std::string& path, const AnswerLayout& layout) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KeyResult result;
        result.error = "cannot read the answer key " + path;
        return result;
    }
    std::ostringstream text;
    // An empty file yields an empty text, which parses as a key without questions.
    text << in.rdbuf();
    KeyResult result = ParseAnswerKey(text.str(), layout);
    if (!result.Ok()) result.error = path + ": " + result.error;
    return result;
}

}  // namespace kesvar::station
