// Zhuyin pasted into a number cell's editor, with the refusal's message answered as a cashier
// would: shown active with the focus, its loop running on (deferred deletes included) while it
// is read, then closed with Return. The cell's editor was once deleted under its own paste while
// the message was open; the editor is watched, so a test sees whether it outlived the message.
#pragma once
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "shareddialogs.h"
#include "ui/stringgridview.h"

struct ZhuyinPaste {
    QPointer<QLineEdit> editor;  // null once the editor has gone
    QString said;                // the message shown over it
};

// Types 3 over the view's column (a view column, fixed columns excluded) of the first row, then
// pastes ㄅˇ into the editor that opened. The returned editor is null when none opened.
template <class Runner>
ZhuyinPaste pasteZhuyinIntoCell(Runner& runner, StringGridView& view, int viewColumn) {
    ZhuyinPaste paste;
    view.setFocus(Qt::OtherFocusReason);
    view.setCurrentIndex(view.model()->index(0, viewColumn));
    QTest::keyClick(&view, Qt::Key_3);
    paste.editor = qobject_cast<QLineEdit*>(view.indexWidget(view.currentIndex()));
    if (!paste.editor) return paste;
    QGuiApplication::clipboard()->setText(QStringLiteral("ㄅˇ"));
    runner.template expect<TYesNoForm>([&](TYesNoForm& message) {
        paste.said = message.promptText();
        message.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&message));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::keyClick(message.focusWidget(), Qt::Key_Return);
    });
    QTest::keyClick(paste.editor, Qt::Key_V, Qt::ControlModifier);
    return paste;
}
