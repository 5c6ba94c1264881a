// The walk of every window: every window the main window opens, and every window those open in
// turn, walked as a curious user would: each command of each window pressed (but those that
// delete, clear, restore or void), each window and question it opens walked again, then
// cancelled. A test derives from WindowWalk and looks at each window on its way (shown, and
// after each command, button and tab page that may have changed what it shows).
//
// It opens the windows of every area, so the online area's tests, which link them all as the
// program does, are where it runs.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../app/tests/startfixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <set>
#include <vector>

#include "sampleload.h"
#include "scriptedrunner.h"
#include "ui/action.h"
#include "ui/form.h"
#include "ui/prompt.h"

namespace windowWalk {

// Commands the walk leaves alone: they take away what later windows would show, or end the
// program's run.
inline bool leftAlone(const QString& caption) {
    for (const char* word : {"刪除", "清除", "還原", "作廢", "退出", "說明", "結束", "關閉", "取消"}) {
        if (caption.contains(QString::fromUtf8(word))) return true;
    }
    return false;
}

inline bool leftAlone(const Action& action) {
    const int key = action.key().key();
    return key == Qt::Key_Escape || key == Qt::Key_F12 || key == Qt::Key_F1 || leftAlone(action.caption());
}

class WindowWalk : public ModalRunner {
  public:
    ModalResult run(Form& form) override {
        const QString name = formClassName(form);
        ++visits[name];
        // A window is walked a few times from each window that opens it: a list opened from
        // the menu and as a picker, a card opened new and for a record.
        const QString road = (opener.empty() ? QString() : formClassName(*opener.back())) + QLatin1Char('>') + name;
        const bool walked = ++roads[road] <= visitsPerWindow;
        Form* from = opener.empty() ? nullptr : opener.back();
        show(form);
        shown(form, from, roads[road] == 1);
        opener.push_back(&form);
        const ModalResult result = walk(form, walked);
        opener.pop_back();
        if (form.isVisible()) form.hide();
        return result;
    }

    // How many times each window class was shown.
    std::map<QString, int> visits;

  protected:
    // Shows form as the user sees it: its boxes named by their labels.
    virtual void show(Form& form) { form.show(); }
    // form, shown over from (the window being walked when it opened; none for the first), the
    // first time on that road when firstOnRoad. Looks at it by default.
    virtual void shown(Form& form, Form* from, bool firstOnRoad) {
        if (!dynamic_cast<Prompt*>(&form)) look(form);
    }
    // What a command, a button or a tab page may have changed in form.
    virtual void look(Form& form) {}
    // A prompt, before the walk answers it.
    virtual void lookAtPrompt(Form& form, Prompt& prompt) {}

  public:
    // The login window the walk starts from, shown, before the employee's code is entered.
    virtual void loginShown(Form& login) {}

  private:
    ModalResult walk(Form& form, bool walked) {
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            lookAtPrompt(form, *prompt);
            prompt->answerPrompt(prompt->promptKind() == PromptKind::message, {});
            if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
            return form.modalResult();
        }
        if (depth < maxDepth && walked) {
            ++depth;
            for (Action* action : form.actions()) {
                if (form.modalResult() != mrNone) break;
                if (!action->isEnabled() || !action->isVisible() || leftAlone(*action)) continue;
                action->execute();
                if (form.modalResult() == mrNone) look(form);
            }
            // Buttons of their own, bound to no command, on every page of every tab.
            clickButtons(form);
            for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
                for (int page = 0; page < tabs->count() && form.modalResult() == mrNone; ++page) {
                    tabs->setCurrentIndex(page);
                    look(form);
                    clickButtons(form);
                }
            }
            --depth;
        }
        if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
        return form.modalResult();
    }

    void clickButtons(Form& form) {
        for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
            if (form.modalResult() != mrNone) break;
            if (button->window() != &form || !button->isVisible() || !button->isEnabled() ||
                button->property("boundAction").isValid() || leftAlone(button->text()) ||
                qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button) ||
                qobject_cast<QTabBar*>(button->parentWidget()))
                continue;
            button->click();
            if (form.modalResult() == mrNone) look(form);
        }
    }

    static constexpr int maxDepth = 4;
    static constexpr int visitsPerWindow = 2;
    std::vector<Form*> opener;
    std::map<QString, int> roads;
    int depth = 0;
};

// A small sample shop (a few dozen products with 13-digit barcodes and long names, a year of
// documents) with an employee who may open every window, logged in with walk as the modal
// runner: the walk starts at the main window and ends with it. The walk stays the modal runner
// until the test ends.
class WalkFromLogin : public startTest::ShopStart {
  protected:
    void walkFromLogin(WindowWalk& walk) {
        sampleshop::SampleShop shop(sampleshop::reducedShopSize(40, 300));
        makeShop([&] {
            sampleshop::loadSampleShop(database, shop);
            startTest::insertEmployee({90001, "1234", "E90001", 0x1ffff, false, "數字巡查員", -1, -1, -1});
        });
        // Inside the shop's last month, so that the lists show its documents and their cards open.
        const int lastYear = shop.size().firstYear + shop.size().years - 1;
        env.clock = QDateTime(QDate(lastYear, 12, 20), QTime(10, 0));
        startLogin();
        walk.loginShown(*login);
        setModalRunner(&walk);
        login->barcode->setText("E90001");
        login->barcode->setFocus();
        QTest::keyClick(login->barcode, Qt::Key_Return);
    }

    void TearDown() override {
        // The walk is the test's, gone by now.
        setModalRunner(&runner);
        startTest::ShopStart::TearDown();
    }
};

}  // namespace windowWalk
