// The about window (application shell).
#include "aboutform.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "globals.h"
#include "mainform.h"
#include "typedcursor.h"
#include "ui/environment.h"

namespace {

// Builds a label drawn as a link: pointing-hand cursor and blue underlined text. The caller sets
// its place and connects its clicked signal.
ClickableLabel* linkLabel(const QString& text, QWidget* parent) {
    auto* label = new ClickableLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    return label;
}

}  // namespace

// The window has a fixed size, and every child is placed by absolute geometry in pixels, so moving
// one control means checking it against its neighbours by hand.
TAboutForm::TAboutForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("關於我們"));
    setFixedSize(523, 396);

    // The maker's mark: the program's name set in large type on the mark's colour.
    Image1 = new QLabel(QStringLiteral("Korvel"), this);
    Image1->setGeometry(16, 16, 178, 76);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setStyleSheet(QStringLiteral(
        "background: #c08000; color: white; font-size: 36px; font-weight: bold;"));

    title = new QLabel(QStringLiteral("零售管理系統"), this);
    title->setGeometry(220, 24, 280, 40);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(28);
    titleFont.setBold(true);
    title->setFont(titleFont);

    // The shop's name sits on a filled frame. setAutoFillBackground is what makes the palette's
    // Window colour get painted; without it the colour set below would not show.
    auto* shopPanel = new QFrame(this);
    shopPanel->setGeometry(33, 112, 450, 105);
    shopPanel->setAutoFillBackground(true);
    QPalette panelPalette = shopPanel->palette();
    panelPalette.setColor(QPalette::Window, QColor(0x00, 0x80, 0xC0));  // 0xC08000 as BGR
    shopPanel->setPalette(panelPalette);
    // regName is a child of shopPanel, so its geometry is relative to the panel. The text given
    // here stays unless the open database yields a non-empty stored name (see the end of the
    // constructor).
    regName = new QLabel(QStringLiteral("示範有限公司"), shopPanel);
    regName->setGeometry(8, 40, 433, 25);
    regName->setAlignment(Qt::AlignCenter);
    QFont nameFont = regName->font();
    nameFont.setPixelSize(20);
    nameFont.setBold(true);
    regName->setFont(nameFont);
    regName->setStyleSheet(QStringLiteral("color: white;"));

    auto* contactLabel = new QLabel(QStringLiteral("聯絡方法: "), this);
    contactLabel->setGeometry(40, 240, 90, 24);
    email = linkLabel(QStringLiteral("請按此填寫咨詢表格"), this);
    email->setGeometry(130, 240, 300, 24);
    auto* webLabel = new QLabel(QStringLiteral("公司網站: "), this);
    webLabel->setGeometry(40, 276, 90, 24);
    website = linkLabel(QString::fromLatin1(makerWebsite), this);
    website->setGeometry(130, 276, 300, 24);
    // With this as the context object, each connection ends with the window, so a click can never
    // reach a destroyed form.
    connect(email, &ClickableLabel::clicked, this, [this] { emailClick(); });
    connect(website, &ClickableLabel::clicked, this, [this] { websiteClick(); });

    // Button1 gets no text here. closeAction is made with its caption and the Escape key and bound
    // to the button, and executing it ends the window.
    Button1 = new QPushButton(this);
    Button1->setGeometry(200, 330, 120, 40);
    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    closeAction->onExecute([this] { closeActionExecute(); });
    closeAction->bind(Button1);

    // The stored name is read only while the database is open, and an empty one keeps the text set
    // above.
    if (database.isOpen()) {
        const QString name = storedShopName();
        if (!name.isEmpty()) regName->setText(name);
    }
}

void TAboutForm::emailClick() { environment().open(QString::fromLatin1(makerEnquiryForm)); }

void TAboutForm::websiteClick() { environment().open(QString::fromLatin1(makerWebsite)); }

// Ends the window with mrOk as its result, whether from the button or from Escape.
void TAboutForm::closeActionExecute() { setModalResult(mrOk); }
