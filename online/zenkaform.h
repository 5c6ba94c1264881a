// The online account window "ZenkaForm" and the one request layer of the online shop service
// (online area). The main window makes one for its whole life and signs the shop in with it
// at start; the settings window shows it; the customer card and the coupon windows send
// their requests through it.
//
// Requests: every address is apiBaseUrl (or imageBaseUrl for pictures) plus a path. The
// empty text stands for failure of any kind; why it failed goes to the program's log. TLS
// peers and host names are always verified against the system's certificate authorities.
// One request at a time: a request asked for while another runs is refused. A request
// answered with 401 renews the access token once and is repeated once; the token request
// itself never renews.
//
// Credentials: no password is stored. The e-mail stays in the Zenka record; the refresh token
// is kept in a file of the user's (see keptRefreshToken), from which the next start renews.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "curlapi.h"
#include "ui/form.h"

class Action;
class FileDialog;
class QBuffer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// One part of a multipart form: a text field, or a file given from memory.
struct FormPart {
    std::string name;
    std::string data;
    std::string fileName;     // empty for a text field
    std::string contentType;  // empty: libcurl's choice
};

class TZenkaForm : public Form {
    Q_OBJECT
  public:
    explicit TZenkaForm(QWidget* owner);
    ~TZenkaForm() override;  // FormDestroy: frees the handle and releases the library

    // --- the request layer ---

    // POST auth/sign-up with the e-mail and password; the reply (holding the tokens) or the
    // empty text. The caller takes the tokens (takeTokens).
    std::string signUp(const std::string& email, const std::string& password);
    // POST auth/log-in; on success the tokens are taken, kept, and the JSON header set is in
    // force. Empty at once for an empty e-mail.
    std::string logIn(const std::string& email, const std::string& password);
    // POST auth/token with the refresh token; on success both tokens are replaced (and the
    // refresh token kept). A failed renewal keeps the tokens.
    std::string renewToken();
    // Loads the library and makes the handle when that has not happened; the requests that
    // follow carry the bearer token with the JSON content type, or (multipart) the form's.
    void prepareRequest(bool multipart);
    std::string getRequest(const std::string& url);
    std::string putRequest(const std::string& url, const std::string& body);
    std::string postRequest(const std::string& url, const std::string& body);
    // Every request's reply is bounded by replyLimit: a larger one stops the transfer, is
    // said to the user and gives the empty text.
    // Sends parts as a multipart form by method ("PUT" or "POST") with the bearer token;
    // the JSON header set is in force again afterwards.
    std::string sendForm(const char* method, const std::string& url,
                         const std::vector<FormPart>& parts);
    // GET into stream (open for writing); true only for status 200, with the stream at its
    // start. responseText is not touched. A picture larger than downloadLimit is refused:
    // false, the stream empty, and the user told.
    bool downloadToStream(const std::string& url, QBuffer& stream);

    // Reads "accessToken" and "refreshToken" of a reply into the tokens and keeps the
    // refresh token for the e-mail; false (tokens unchanged) for a reply without them.
    bool takeTokens(const std::string& reply, const std::string& email);
    // The start of the program: with a stored e-mail, renews with the token kept for it, or
    // logs in once with a password an older database still holds and then empties it. The
    // request runs in the background: the start never waits on the service, and the first
    // request the program makes afterwards waits for it (see waitForSignIn).
    void signInAtStart();
    // Waits, as any request does, until the start's sign-in has been answered; false when it
    // still runs (the user gave up waiting).
    bool waitForSignIn();

    // The HTTP status of the last request's answer; 0 when no answer came (the service could
    // not be reached, did not answer in time, or the user gave up waiting).
    long lastStatus = 0;

    CURL* curlHandle = nullptr;
    curl_slist* headerList = nullptr;
    void* curlLibrary = nullptr;
    std::string responseText;
    std::string accessToken;
    std::string refreshToken;

    // --- the account window ---

    QLineEdit* email;
    QLineEdit* password;
    QPushButton* loginButton;  // "註冊或登入"
    QLineEdit* name;
    QLineEdit* tel;
    QLineEdit* address;
    QLineEdit* website;
    QPlainTextEdit* description;
    QLabel* photoPanel;  // "圖案 (1080X540)"
    QLabel* image;       // the shop picture, stretched
    QPushButton* appButton;     // "上傳Zenka手機APP"
    QPushButton* readButton;    // "讀入", hidden
    QPushButton* couponButton;  // "優惠設定"
    QPushButton* helpButton;
    QPushButton* NoButton;
    Action* helpAction;    // "觀看影片介紹 F1"
    Action* NoAction;      // "關閉 Esc"
    Action* enableAction;  // Ctrl+E
    FileDialog* OpenDialog2;

    QImage picture() const { return m_picture; }
    void setPicture(const QImage& picture);

    void loginButtonClick();
    void readButtonClick();
    void appButtonClick();
    void imageClick();
    void couponButtonClick();
    void helpActionExecute();
    void enableActionExecute();

  protected:
    void FormShow() override;
    void FormClose(bool& keepOpen) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum { get, put, post };
    bool setUp(bool withMessages);
    bool mayStart(const char* method, const std::string& url);
    std::string request(int method, const std::string& url, const std::string& body,
                        curl_mime* form, bool mayRenew, bool bearer);
    // Sets the handle up for a request: headers, method, body or form, address.
    void prepareTransfer(int method, const std::string& url, const std::string& body,
                         curl_mime* form, bool bearer);
    // POSTs body (without the bearer token) to apiBaseUrl + path in the background; then
    // gets the reply, empty on any failure.
    void postInBackground(const char* path, const std::string& body,
                          std::function<void(const std::string& reply)> then);
    std::string credentialsRequest(const char* path, const std::string& mail,
                                   const std::string& secret);
    bool download(const std::string& url, QBuffer& stream, bool mayRenew);
    // The transfer set up on the handle, writing into sink; a reply refused for its size is
    // said to the user.
    bool perform(const char* method, const std::string& url, long& status, ReplySink& sink);
    void useHeaders(bool bearer, bool multipart);
    void releaseRequestLayer();
    // The three checks before a sign-up or a publish; false after the message.
    bool profileReady();
    void showAccountLayout();
    void storeCredentials(bool keepEmail);

    CurlApi m_api;
    CurlTransfers m_transfers{m_api};
    ReplySink m_replySink;  // into responseText
    std::string m_account;  // the e-mail the tokens belong to
    bool m_busy = false;
    QImage m_picture;
};

// The file the refresh tokens are kept in: online-account.json in the user's configuration
// folder ($XDG_CONFIG_HOME/korvel, else ~/.config/korvel), mode 0600, outside the shop's
// folder and its backups. It maps each e-mail to its token.
QString onlineTokenFilePath();
std::string keptRefreshToken(const std::string& email);
void keepRefreshToken(const std::string& email, const std::string& token);

// What appears in a URL path: every byte outside the unreserved set percent-encoded.
std::string percentEncoded(const std::string& text);

// The caption of the version check: a picture neither 1080 wide nor 1080 high is refused.
bool hasShopPictureSize(const QImage& picture);
