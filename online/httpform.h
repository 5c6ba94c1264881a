// The web-shop synchronisation window "HttpForm" (online area): three requests to a second
// web shop's API, each a POST to the API's address followed by the request's name, with
// basic authorization. The program makes no such window (see webshop.h); whoever makes one
// supplies the address and the credentials, which are never part of the program.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <string>
#include <utility>
#include <vector>

#include "curlapi.h"
#include "ui/form.h"
#include "zenkaform.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class THttpForm : public Form {
    Q_OBJECT
  public:
    // apiBase: an https address ending in "/".
    THttpForm(QWidget* owner, std::string apiBase, std::string user, std::string password);
    ~THttpForm() override;

    // The request fields.
    QLineEdit* session;
    QLineEdit* function;  // read only: the request's name
    QLineEdit* productoid;
    QLineEdit* productid;
    QLineEdit* desc;
    QLineEdit* longdesc;
    QLineEdit* price;
    QLineEdit* category;
    QLineEdit* catrid;
    QLineEdit* productimg;  // the picture file's path
    QLineEdit* imageid;
    QLineEdit* imageoid;
    QPlainTextEdit* input;   // the request sent
    QPlainTextEdit* output;  // the reply
    QPushButton* updateProductButton;   // "updateproduct"
    QPushButton* updateCategoryButton;  // "updateproductcat"
    QPushButton* uploadImageButton;     // "updateproductimg"

    // The shop keeps its web shop in step: without it, saving products sends nothing.
    bool synchronise = false;

    // Each takes the button of its request, whose caption names the request. A value sent
    // is always URL-encoded, so no value can add a field of its own.
    void uploadProductImage(QPushButton* command);
    void updateRemoteProduct(QPushButton* command);
    // Afterwards catrid holds the web shop's id of the category ("catrid" of the reply).
    void updateRemoteCategory(QPushButton* command);

  private:
    std::string postForm(const std::string& body, const std::vector<FormPart>* parts);

    std::string m_apiBase, m_user, m_password;
    CurlApi m_api;
    CurlTransfers m_transfers{m_api};
    void* m_library = nullptr;
    CURL* m_handle = nullptr;
    std::string m_reply;
};

// "key=value&..." with every value URL-encoded.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& fields);
