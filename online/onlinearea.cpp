// What the online area adds to the shell when the program loads: the online account window
// that the main window keeps, the settings window's "Zenka APP設定", and the service as the
// customer card reaches it.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "globals.h"
#include "mainform.h"
#include "onlineservices.h"
#include "settingform.h"
#include "zenkaform.h"

namespace {

TZenkaForm* keptAccountWindow() { return MainForm ? MainForm->zenkaForm : nullptr; }

void installOnlineArea() {
    setOnlineAccountFactory([](TMainForm& main) {
        auto* account = new TZenkaForm(&main);  // goes with the main window
        account->signInAtStart();
        return account;
    });
    setSetupWindowOpener(SetupWindow::onlineAccount, [](QWidget* owner) {
        if (TZenkaForm* account = keptAccountWindow()) return account->showModal() == mrOk;
        // Without a main window (the settings window opened on its own) a window for this
        // showing only.
        TZenkaForm account(owner);
        account.signInAtStart();
        return account.showModal() == mrOk;
    });
    onlineServices().libraryLoaded = [] {
        const TZenkaForm* account = keptAccountWindow();
        return account && account->curlLibrary;
    };
    onlineServices().postRequest = [](const std::string& path, const std::string& body) {
        TZenkaForm* account = keptAccountWindow();
        if (!account || !apiBaseUrl) return std::string();
        return account->postRequest(std::string(apiBaseUrl) + path, body);
    };
}

const bool onlineAreaInstalled = (installOnlineArea(), true);

}  // namespace
