// The about window (application shell): the program's title, the maker's mark, the shop's
// name and links to the maker's enquiry form and web site. Shown when the program ends.
#pragma once

#include "ui/action.h"
#include "ui/controls.h"
#include "ui/form.h"

class QLabel;
class QPushButton;

// The maker's web pages behind the two links.
constexpr const char* makerWebsite = "https://korvel.example/";
constexpr const char* makerEnquiryForm = "https://korvel.example/enquiry";

class TAboutForm : public Form {
    Q_OBJECT
  public:
    // Reads the shop's name from the Config record when there is one; the database must be
    // open here, and may be closed before the window is shown.
    explicit TAboutForm(QWidget* owner);

    QLabel* title;
    QLabel* Image1;
    QLabel* regName;
    ClickableLabel* email;
    ClickableLabel* website;
    QPushButton* Button1;
    Action* closeAction;

    void emailClick();
    void websiteClick();
    void closeActionExecute();
};
