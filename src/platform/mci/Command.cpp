/*
 * Turns one command string into a Command. The text is split into words, the first picks the verb
 * and the second fills the alias, "wait" or "notify" is lifted out, and the verb's own parser
 * reads the rest through a cursor that moves forward only. Parsing succeeds only if no word is
 * left over, and the caller's Command is written only then.
 */
#include "platform/mci/Command.h"

#include "platform/mci/MciErrors.h"

#include <QStringList>

#include <limits>

namespace mci {

namespace {

// Words split at blanks; a double-quoted stretch is one word without its quotes.
std::optional<QStringList> splitWords(const QString& text) {
    QStringList words;
    QString word;
    // inWord is kept apart from the word's text so that "" still counts as a word, an empty one.
    // Quotes may also open in mid-word: ab"c d" gives the single word abc d.
    bool quoted = false, inWord = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord) {
                words << word;
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quote left open fails the whole command.
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        words << word;
    }
    return words;
}

// Decimal digits with an optional leading '-', within [low, high].
std::optional<long long> parseDecimal(const QString& word, long long low, long long high) {
    const qsizetype first = word.startsWith(u'-') ? 1 : 0;
    // Eleven digits are enough for any int or DWORD, which need ten, and cannot overflow the long
    // long below. Longer words are refused even if the extra digits are leading zeros.
    if (word.size() == first || word.size() - first > 11) {
        return std::nullopt;
    }
    long long value = 0;
    for (qsizetype i = first; i < word.size(); ++i) {
        // Compared with the characters themselves, so that digits of other scripts, which
        // QChar::isDigit would accept, are refused.
        if (word[i] < u'0' || word[i] > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (word[i].unicode() - u'0');
    }
    value = first ? -value : value;
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

constexpr long long IntMin = std::numeric_limits<int>::min();
constexpr long long IntMax = std::numeric_limits<int>::max();

// The words after the verb and its first argument, read one at a time.
class Words {
public:
    explicit Words(QStringList words) : words_(std::move(words)) {}

    bool atEnd() const { return next_ >= words_.size(); }
    QString take() { return atEnd() ? QString() : words_[next_++]; }
    // Takes the next word if it is the keyword.
    bool accept(QStringView keyword) {
        if (atEnd() || words_[next_].compare(keyword, Qt::CaseInsensitive) != 0) {
            return false;
        }
        ++next_;
        return true;
    }
    // A missing word is a malformed command, a word that is no number in range a bad integer. The
    // word is used up either way. The upper bound is always IntMax, so the cast holds as long as
    // low is not below IntMin.
    MCIERROR takeInt(int& out, long long low = IntMin) {
        if (atEnd()) {
            return MCIERR_BAD_COMMAND;
        }
        const auto value = parseDecimal(take(), low, IntMax);
        if (!value) {
            return MCIERR_BAD_INTEGER;
        }
        out = static_cast<int>(*value);
        return 0;
    }

private:
    QStringList words_;
    qsizetype next_ = 0;
};

MCIERROR parseOpen(Words& w, Command& c) {
    // parseCommand puts the second word in alias, but for open that word is the file. Clearing
    // alias lets the end of this function see whether one was given; if not, the file name serves
    // as the alias.
    c.open.file = c.alias;
    c.alias.clear();
    while (!w.atEnd()) {
        if (w.accept(u"alias")) {
            if (w.atEnd()) {
                return MCIERR_BAD_COMMAND;
            }
            c.alias = w.take();
        } else if (w.accept(u"style")) {
            if (w.accept(u"child")) {
                c.open.styleChild = true;
            } else {
                // Known styles other than child are told apart from misspelt ones by their error
                // code.
                return w.accept(u"popup") || w.accept(u"overlapped") ? MCIERR_UNSUPPORTED
                                                                     : MCIERR_BAD_COMMAND;
            }
        } else if (w.accept(u"parent")) {
            if (w.atEnd()) {
                return MCIERR_BAD_COMMAND;
            }
            // Parsed directly rather than by takeInt, because a handle may go up to 4294967295,
            // beyond the range of int.
            const auto handle = parseDecimal(w.take(), 0, std::numeric_limits<DWORD>::max());
            if (!handle) {
                return MCIERR_BAD_INTEGER;
            }
            c.open.parent = static_cast<DWORD>(*handle);
        } else {
            return MCIERR_BAD_COMMAND;
        }
    }
    if (c.alias.isEmpty()) {
        c.alias = c.open.file;
    }
    return 0;
}

MCIERROR parsePut(Words& w, Command& c) {
    if (!w.accept(u"window") || !w.accept(u"at")) {
        return MCIERR_BAD_COMMAND;
    }
    int x = 0, y = 0, width = 0, height = 0;
    // Read in the order x, y, width, height. The position may be negative, the sizes may not: "put
    // m window at -10 20 320 240" passes, while a width of -1 gives MCIERR_BAD_INTEGER.
    for (auto [value, low] : {std::pair{&x, IntMin}, {&y, IntMin}, {&width, 0LL}, {&height, 0LL}}) {
        if (const MCIERROR e = w.takeInt(*value, low)) {
            return e;
        }
    }
    c.window = QRect(x, y, width, height);
    return 0;
}

MCIERROR parseSet(Words& w, Command& c) {
    if (w.accept(u"seek")) {
        if (!w.accept(u"exactly")) {
            return MCIERR_BAD_COMMAND;
        }
        if (w.accept(u"on")) {
            c.set = SetItem::SeekExactlyOn;
        } else if (w.accept(u"off")) {
            c.set = SetItem::SeekExactlyOff;
        } else {
            return MCIERR_BAD_COMMAND;
        }
        return 0;
    }
    if (!w.accept(u"time") || !w.accept(u"format")) {
        return MCIERR_BAD_COMMAND;
    }
    if (w.accept(u"frames")) {
        c.set = SetItem::TimeFormatFrames;
        return 0;
    }
    return w.accept(u"milliseconds") || w.accept(u"ms") ? MCIERR_UNSUPPORTED : MCIERR_BAD_COMMAND;
}

MCIERROR parseSeek(Words& w, Command& c) {
    if (!w.accept(u"to")) {
        return MCIERR_BAD_COMMAND;
    }
    if (w.accept(u"start")) {
        c.seek = SeekTarget::Start;
        return 0;
    }
    if (w.accept(u"end")) {
        c.seek = SeekTarget::End;
        return 0;
    }
    // Neither keyword matched, so the word must be a number. A negative one passes here; the
    // device checks it against the movie's length.
    c.seek = SeekTarget::Frame;
    return w.takeInt(c.seekFrame);
}

MCIERROR parsePlay(Words& w, Command& c) {
    while (!w.atEnd()) {
        // The bounds may come in either order and each at most once: "to 9 from 3" passes, but in
        // "from 3 from 5" the second from finds its bound filled and is refused. A bound not given
        // stays empty for the device to choose.
        std::optional<int>* bound = w.accept(u"from") ? &c.from : w.accept(u"to") ? &c.to : nullptr;
        if (!bound || bound->has_value()) {
            return MCIERR_BAD_COMMAND;
        }
        int value = 0;
        if (const MCIERROR e = w.takeInt(value)) {
            return e;
        }
        *bound = value;
    }
    return 0;
}

MCIERROR parseStatus(Words& w, Command& c) {
    if (w.accept(u"position")) {
        c.status = StatusItem::Position;
    } else if (w.accept(u"length")) {
        c.status = StatusItem::Length;
    } else if (w.accept(u"mode")) {
        c.status = StatusItem::Mode;
    } else {
        return MCIERR_BAD_COMMAND;
    }
    return 0;
}

std::optional<Verb> verbOf(const QString& word) {
    static const std::pair<QStringView, Verb> verbs[] = {
        {u"open", Verb::Open},     {u"put", Verb::Put},    {u"set", Verb::Set},
        {u"seek", Verb::Seek},     {u"play", Verb::Play},  {u"stop", Verb::Stop},
        {u"status", Verb::Status}, {u"close", Verb::Close}};
    for (const auto& [name, verb] : verbs) {
        if (word.compare(name, Qt::CaseInsensitive) == 0) {
            return verb;
        }
    }
    return std::nullopt;
}

// Removes "wait" and "notify" from the words after the first two: they may stand anywhere.
MCIERROR takeCompletion(QStringList& words, Completion& completion) {
    // Goes backwards so that removing a word does not shift those still to be looked at. Stopping
    // at 2 spares the verb and the name: "close wait" closes the device called wait. Later words
    // are all candidates, so "open a.avi alias wait" loses its alias word and is refused.
    for (qsizetype i = words.size() - 1; i >= 2; --i) {
        const Completion found =
            words[i].compare(u"wait", Qt::CaseInsensitive) == 0     ? Completion::Wait
            : words[i].compare(u"notify", Qt::CaseInsensitive) == 0 ? Completion::Notify
                                                                    : Completion::None;
        if (found == Completion::None) {
            continue;
        }
        // One completion word at most: "wait notify" and "wait wait" are both refused.
        if (completion != Completion::None) {
            return MCIERR_BAD_COMMAND;
        }
        completion = found;
        words.removeAt(i);
    }
    return 0;
}

MCIERROR parseArguments(Words& w, Command& c) {
    switch (c.verb) {
    case Verb::Open:
        return parseOpen(w, c);
    case Verb::Put:
        return parsePut(w, c);
    case Verb::Set:
        return parseSet(w, c);
    case Verb::Seek:
        return parseSeek(w, c);
    case Verb::Play:
        return parsePlay(w, c);
    case Verb::Status:
        return parseStatus(w, c);
    // These take no arguments; any word left over is caught by the atEnd() check in parseCommand.
    case Verb::Stop:
    case Verb::Close:
        return 0;
    }
    return MCIERR_BAD_COMMAND;
}

} // namespace

MCIERROR parseCommand(const QString& text, Command& out) {
    auto words = splitWords(text);
    if (!words || words->size() < 2) {
        return MCIERR_BAD_COMMAND;
    }
    Command c;
    const auto verb = verbOf(words->front());
    if (!verb) {
        return MCIERR_BAD_COMMAND;
    }
    c.verb = *verb;
    c.alias = (*words)[1];
    if (const MCIERROR e = takeCompletion(*words, c.completion)) {
        return e;
    }
    // Built after takeCompletion, so the verb parsers never meet the completion words. "play m
    // from 3 notify to 9" leaves from, 3, to, 9 here, with completion set to Notify.
    Words rest(words->mid(2));
    if (const MCIERROR e = parseArguments(rest, c)) {
        return e;
    }
    // Refuses trailing words, as in "stop m now" or "seek m to start 5".
    if (!rest.atEnd()) {
        return MCIERR_BAD_COMMAND;
    }
    out = std::move(c);
    return 0;
}

} // namespace mci
