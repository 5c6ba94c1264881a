// Control characters taken out of what users enter (see textentry.h).
#include "ui/textentry.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

TextEntryNotice& entryNotice() {
    static TextEntryNotice notice;
    return notice;
}

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

struct Cleaned {
    QString text;
    int removed = 0;        // characters taken out, not those a blank replaced
    int notInCode = 0;      // of them, characters no code holds
    int cursor = 0;         // where a cursor at the given position of the text stands in it
};

Cleaned cleaned(const QString& text, bool multiLine, qsizetype cursorAt = 0, bool code = false) {
    Cleaned result;
    QString& out = result.text;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == cursorAt) result.cursor = int(out.size());
        const char16_t c = text.at(i).unicode();
        if (code && isNeverInCode(QChar(c))) {
            ++result.removed;
            ++result.notInCode;
        } else if (!isControl(c)) {
            out += QChar(c);
        } else if (c == u'\t') {
            out += multiLine ? QChar(u'\t') : QChar(u' ');
        } else if (isLineBreak(c)) {
            // A carriage return and line feed make one line break.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            out += QChar(u'\n');
        } else {
            ++result.removed;
        }
    }
    if (cursorAt >= text.size()) result.cursor = int(out.size());
    if (!multiLine) {
        // Line breaks around the text (a spreadsheet cell copied ends with one) go; those
        // inside keep the words apart as blanks.
        qsizetype first = 0;
        while (first < out.size() && out.at(first) == u'\n') ++first;
        qsizetype end = out.size();
        while (end > first && out.at(end - 1) == u'\n') --end;
        out = out.mid(first, end - first);
        out.replace(QChar(u'\n'), QChar(u' '));
        result.cursor = int(std::clamp<qsizetype>(result.cursor - first, 0, out.size()));
    }
    return result;
}

void tell(QWidget* box, TakenOut what = TakenOut::controlCharacters) {
    // Copied: the notice may replace itself.
    if (TextEntryNotice notice = entryNotice()) notice(box, what);
}

void guardLine(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const Cleaned clean = cleaned(text, false, edit->cursorPosition(), takesKeysAsTyped(edit));
        if (clean.text == text) return;
        edit->setText(clean.text);
        edit->setCursorPosition(clean.cursor);
        if (clean.removed > 0)
            tell(edit, clean.notInCode > 0 ? TakenOut::notInCode : TakenOut::controlCharacters);
    });
}

const char* const keysAsTyped = "takesKeysAsTyped";

// Answers the input method's questions for a box that takes keys as typed: not enabled,
// whatever the box itself would say; every other answer is the box's own.
class KeysAsTypedFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::InputMethodQuery) return false;
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        auto* box = static_cast<QWidget*>(watched);
        for (int bit = 0; bit < 32; ++bit) {
            const auto asked = Qt::InputMethodQuery(int(query->queries() & (1u << bit)));
            if (asked == 0) continue;
            query->setValue(asked, asked == Qt::ImEnabled ? QVariant(false) : box->inputMethodQuery(asked));
        }
        query->accept();
        return true;
    }
};

// A multi-line box holds its text in a document whose line breaks are paragraph
// separators, not control characters; any control character other than a tab goes.
template <class Box>
void guardDocument(Box* box) {
    auto busy = std::make_shared<bool>(false);
    QObject::connect(box, &Box::textChanged, box, [box, busy] {
        if (*busy || box->isReadOnly()) return;
        QTextDocument* document = box->document();
        const QString raw = document->toRawText();
        // Runs of characters to take out, as (start, length), last first, so that each
        // removal leaves the positions of the ones still to go as they were.
        std::vector<std::pair<int, int>> runs;
        for (int i = int(raw.size()) - 1; i >= 0; --i) {
            const char16_t c = raw.at(i).unicode();
            if (!isControl(c) || c == u'\t' || isLineBreak(c)) continue;
            if (!runs.empty() && runs.back().first == i + 1) {
                runs.back() = {i, runs.back().second + 1};
            } else {
                runs.emplace_back(i, 1);
            }
        }
        if (runs.empty()) return;
        *busy = true;
        QTextCursor cursor(document);
        // One step of undo with the edit that brought the characters in.
        cursor.joinPreviousEditBlock();
        for (const auto& [start, length] : runs) {
            cursor.setPosition(start);
            cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
        *busy = false;
        tell(box);
    });
}

}  // namespace

bool isNeverInCode(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3100 && u <= 0x312F) ||                      // zhuyin
           (u >= 0x31A0 && u <= 0x31BF) ||                      // zhuyin, extended
           u == 0x02C7 || u == 0x02CA || u == 0x02CB || u == 0x02D9 ||  // its tone marks ˇˊˋ˙
           (u >= 0x3000 && u <= 0x303F) ||                      // CJK punctuation 、。「」【】
           (u >= 0xFE30 && u <= 0xFE4F) ||                      // CJK compatibility forms ︿﹀
           (u >= 0xFE50 && u <= 0xFE6F) ||                      // small forms ﹐﹑
           (u >= 0xFF01 && u <= 0xFF60) ||                      // full-width ＡＢ１２＋＊
           (u >= 0xFFE0 && u <= 0xFFEE);                        // full-width signs ￥￡
}

void takeKeysAsTyped(QLineEdit* box) {
    if (!box || takesKeysAsTyped(box)) return;
    box->setProperty(keysAsTyped, true);
    box->setInputMethodHints(box->inputMethodHints() | Qt::ImhPreferLatin | Qt::ImhNoPredictiveText |
                             Qt::ImhNoAutoUppercase);
    box->installEventFilter(new KeysAsTypedFilter(box));
    // The input method asks when the focus changes; a box that has it already is answered now.
    if (QGuiApplication::focusObject() == box) {
        QGuiApplication::inputMethod()->commit();
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    }
}

void takeKeysAsTyped(std::initializer_list<QLineEdit*> boxes) {
    for (QLineEdit* box : boxes) takeKeysAsTyped(box);
}

bool takesKeysAsTyped(const QWidget* box) { return box && box->property(keysAsTyped).toBool(); }

QString withoutControlCharacters(const QString& text, bool multiLine) {
    return cleaned(text, multiLine).text;
}

int controlCharactersRemoved(const QString& text, bool multiLine) { return cleaned(text, multiLine).removed; }

void guardTextEntry(QWidget* box) {
    static const char* const guarded = "textEntryGuarded";
    if (!box || box->property(guarded).toBool()) return;
    if (auto* edit = qobject_cast<QLineEdit*>(box)) {
        guardLine(edit);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        guardDocument(plain);
    } else if (auto* rich = qobject_cast<QTextEdit*>(box)) {
        guardDocument(rich);
    } else {
        return;
    }
    box->setProperty(guarded, true);
}

TextEntryNotice setTextEntryNotice(TextEntryNotice notice) { return std::exchange(entryNotice(), std::move(notice)); }
