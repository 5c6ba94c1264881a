// The web-shop synchronisation window (see httpform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "httpform.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "globals.h"
#include "moneytext.h"
#include "onlinetesthooks.h"
#include "programlog.h"
#include "shareddialogs.h"
#include "ui/numbergate.h"
#include "webshop.h"

namespace {

std::string textOf(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// Only values are percent-encoded; keys go in as written. Example: {"a","1 2"} and {"b","x&y"}
// give a=1%202&b=x%26y.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty()) body += '&';
        body += key + '=' + QUrl::toPercentEncoding(QByteArray::fromStdString(value)).toStdString();
    }
    return body;
}

// Each edit gets a caption in column 0, made its buddy, with the edit in column 1. function is
// read only because each button writes its caption there, and postForm appends that caption to
// m_apiBase as the request path.
THttpForm::THttpForm(QWidget* owner, std::string apiBase, std::string user, std::string password)
    : Form(owner), m_apiBase(std::move(apiBase)), m_user(std::move(user)), m_password(std::move(password)) {
    setWindowTitle(QStringLiteral("HttpForm"));
    auto* fields = new QGridLayout(this);
    int row = 0;
    auto edit = [&](const char* label) {
        auto* e = new QLineEdit(this);
        auto* caption = new QLabel(QString::fromLatin1(label), this);
        caption->setBuddy(e);
        fields->addWidget(caption, row, 0);
        fields->addWidget(e, row++, 1);
        return e;
    };
    session = edit("session");
    function = edit("function");
    function->setReadOnly(true);
    productoid = edit("productoid");
    productid = edit("productid");
    desc = edit("desc");
    longdesc = edit("longdesc");
    price = edit("price");
    category = edit("category");
    catrid = edit("catrid");
    productimg = edit("productimg");
    imageid = edit("imageid");
    imageoid = edit("imageoid");
    // Record numbers and the session are codes; the price is a unit price.
    for (QLineEdit* e : {session, productoid, productid, catrid, imageid, imageoid}) setNumberKind(e, NumberKind::code);
    setNumberKind(price, NumberKind::price);
    input = new QPlainTextEdit(this);
    output = new QPlainTextEdit(this);
    input->setReadOnly(true);
    output->setReadOnly(true);
    fields->addWidget(input, row++, 0, 1, 2);
    fields->addWidget(output, row++, 0, 1, 2);
    updateProductButton = new QPushButton(QStringLiteral("updateproduct"), this);
    updateCategoryButton = new QPushButton(QStringLiteral("updateproductcat"), this);
    uploadImageButton = new QPushButton(QStringLiteral("updateproductimg"), this);
    fields->addWidget(updateProductButton, row, 0);
    fields->addWidget(updateCategoryButton, row++, 1);
    fields->addWidget(uploadImageButton, row++, 0);
    // Each button passes itself, so its caption becomes the function name of the request.
    connect(updateProductButton, &QPushButton::clicked, this, [this] { updateRemoteProduct(updateProductButton); });
    connect(updateCategoryButton, &QPushButton::clicked, this,
            [this] { updateRemoteCategory(updateCategoryButton); });
    connect(uploadImageButton, &QPushButton::clicked, this, [this] { uploadProductImage(uploadImageButton); });
}

// The order matters. The multi handle lets go of the easy handle before the easy handle is cleaned
// up, and both are finished before the library whose code they call is unloaded.
THttpForm::~THttpForm() {
    m_transfers.release();
    if (m_handle) m_api.easy_cleanup(m_handle);
    releaseCurlLibrary(m_library);
}

// The library is loaded on the first post and kept for the window's life. If loading or the symbol
// lookup fails, the reply is empty and the next post tries again.
std::string THttpForm::postForm(const std::string& body, const std::vector<FormPart>* parts) {
    m_reply.clear();
    if (!m_library) {
        const CurlLoad load = loadCurlLibrary([] {
            const OnlineTestHooks* hooks = onlineTestHooks();
            return hooks ? hooks->libraryPath : std::string();
        }());
        if (!load.library) return {};
        if (!findCurlEntryPoints(load.library, m_api)) {
            releaseCurlLibrary(load.library);
            return {};
        }
        m_library = load.library;
    }
    // One easy handle is kept and reused, so its cookies and connections last between posts.
    if (!m_handle) m_handle = m_api.easy_init();
    if (!m_handle) return {};
    CURL* h = m_handle;
    setSafeTransferOptions(m_api, h);
    // The sink lives on this stack frame. That is enough because performTransfer waits until the
    // transfer has ended.
    ReplySink sink;
    sink.text = &m_reply;
    receiveInto(m_api, h, sink);
    m_api.easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    m_api.easy_setopt(h, CURLOPT_USERNAME, m_user.c_str());
    m_api.easy_setopt(h, CURLOPT_PASSWORD, m_password.c_str());
    // An empty file name turns on libcurl's cookie engine without reading any file.
    m_api.easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookies kept for the window's life
    curl_slist* headers = m_api.slist_append(nullptr, "Accept: text/html, */*");
    curl_mime* form = nullptr;
    if (parts) {
        form = m_api.mime_init(h);
        for (const FormPart& p : *parts) {
            curl_mimepart* part = m_api.mime_addpart(form);
            m_api.mime_name(part, p.name.c_str());
            m_api.mime_data(part, p.data.data(), p.data.size());
            if (!p.fileName.empty()) m_api.mime_filename(part, p.fileName.c_str());
            if (!p.contentType.empty()) m_api.mime_type(part, p.contentType.c_str());
        }
        m_api.easy_setopt(h, CURLOPT_MIMEPOST, form);
    } else {
        headers = m_api.slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        // The handle is reused, so a multipart form left from an earlier upload is detached here.
        // COPYPOSTFIELDS copies body, so the handle does not point into the caller's string.
        m_api.easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        m_api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        m_api.easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    m_api.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const std::string url = m_apiBase + textOf(function);
    m_api.easy_setopt(h, CURLOPT_URL, url.c_str());
    long status = 0;
    const bool done = performTransfer(m_transfers, h, "POST", url, status, sink);
    if (sink.tooLarge) showReplyTooLarge(sink, this);
    // The form and header list are detached from the handle before they are freed, so the reused
    // handle keeps no pointer to freed memory.
    m_api.easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    m_api.easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    if (form) m_api.mime_free(form);
    m_api.slist_free_all(headers);
    if (!done) return {};
    // A transfer failure and any status other than 200 both give an empty reply; only the cause
    // written to the log differs.
    if (status != 200) {
        logTransferFailure("POST", url, "HTTP " + std::to_string(status));
        return {};
    }
    return m_reply;
}

void THttpForm::uploadProductImage(QPushButton* command) {
    function->setText(command->text());
    const QString path = productimg->text();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        showMessageBox(path + QStringLiteral(" cannot find"), this);
        return;
    }
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"session", textOf(session)}, {"imageoid", textOf(imageoid)},
        {"imageid", textOf(imageid)}, {"productoid", textOf(productoid)}};
    // The input pane shows the fields URL-encoded, followed by the file path. The request itself
    // is sent as multipart.
    input->setPlainText(QString::fromStdString(formEncoded(fields) + "&uploadfile=") + path);
    std::vector<FormPart> parts;
    // The plain fields go first as parts with no file name or type, and the file goes last.
    for (const auto& [key, value] : fields) parts.push_back({key, value, {}, {}});
    parts.push_back({"uploadfile", file.readAll().toStdString(),
                     QFileInfo(path).fileName().toStdString(), "application/jpeg"});
    output->setPlainText(QString::fromStdString(postForm({}, &parts)));
}

void THttpForm::updateRemoteProduct(QPushButton* command) {
    function->setText(command->text());
    // The product's category goes out as productcatrid, taken from the catrid edit, which
    // productSaved fills beforehand.
    const std::string body = formEncoded({{"session", textOf(session)},
                                          {"productoid", textOf(productoid)},
                                          {"productid", textOf(productid)},
                                          {"desc", textOf(desc)},
                                          {"longdesc", textOf(longdesc)},
                                          {"productcatrid", textOf(catrid)},
                                          {"price", textOf(price)}});
    input->setPlainText(QString::fromStdString(body));
    output->setPlainText(QString::fromStdString(postForm(body, nullptr)));
}

void THttpForm::updateRemoteCategory(QPushButton* command) {
    function->setText(command->text());
    const std::string body = formEncoded(
        {{"session", textOf(session)}, {"id", textOf(catrid)}, {"name", textOf(category)}});
    input->setPlainText(QString::fromStdString(body));
    const std::string reply = postForm(body, nullptr);
    output->setPlainText(QString::fromStdString(reply));
    // Parsing with exceptions off turns invalid JSON, an empty reply included, into a discarded
    // value. Such a value is not an object, so the log line below is written only for a non-empty
    // reply.
    const nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
    const auto found = value.is_object() ? value.find("catrid") : value.end();
    if (value.is_object() && found != value.end() && (found->is_string() || found->is_number())) {
        // A numeric catrid is written through dump(); for example, 17 becomes "17".
        catrid->setText(QString::fromStdString(found->is_string() ? found->get<std::string>() : found->dump()));
    } else if (!reply.empty()) {
        writeProgramLog(QStringLiteral("online: the web shop's category reply has no catrid"));
    }
}

// --- what the inventory windows do when a web-shop window exists ---

namespace {

void productSaved(dbReference<Product> ref) {
    // Runs after the inventory saves a product, but only while a web-shop window exists with
    // synchronise on.
    if (!HttpForm || !HttpForm->synchronise || ref.isNull()) return;
    THttpForm& web = *HttpForm;
    Product product;
    {
        dbCursor<Product> products;
        product = *products.at(ref);
    }
    if (!product.category.isNull()) {
        dbCursor<ProductCategory> categories(dbAnyCursor::dbCursorForUpdate);
        ProductCategory* c = categories.at(product.category);
        // A category with no remote id is created remotely first. The catrid its reply carries is
        // saved in the local record, so later saves of products in that category reuse it.
        if (c && (!c->catrid || !*c->catrid)) {
            web.catrid->clear();
            web.category->setText(QString::fromUtf8(c->name ? c->name : ""));
            web.updateRemoteCategory(web.updateCategoryButton);
            zenkaBuffer texts;
            c->catrid = texts.add(web.catrid->text().toStdString());
            categories.update();
        } else if (c) {
            web.catrid->setText(QString::fromUtf8(c->catrid));
        }
    }
    // The local object id serves as the remote productoid.
    web.productoid->setText(QString::number(ref.objectId()));
    web.productid->setText(QString::fromUtf8(product.id ? product.id : ""));
    web.desc->setText(QString::fromUtf8(product.name ? product.name : ""));
    web.longdesc->setText(QString::fromUtf8(product.description ? product.description : ""));
    web.price->setText(QString::fromStdString(formatReal(product.salePrice)));
    web.updateRemoteProduct(web.updateProductButton);
}

// Both imageid and productoid take the product's object id. The upload happens only when the path
// names an existing file.
void pictureSaved(dbReference<Product> ref, const QString& path) {
    if (!HttpForm || !HttpForm->synchronise || ref.isNull()) return;
    THttpForm& web = *HttpForm;
    web.imageid->setText(QString::number(ref.objectId()));
    web.productoid->setText(QString::number(ref.objectId()));
    web.productimg->setText(path);
    if (QFileInfo(path).isFile()) web.uploadProductImage(web.uploadImageButton);
}

// A static initializer registers the handlers at load time; the bool exists only so that the
// lambda runs.
const bool webShopInstalled = [] {
    webShopHandlers().productSaved = productSaved;
    webShopHandlers().pictureSaved = pictureSaved;
    webShopHandlers().show = [](QWidget*) { HttpForm->showModal(); };
    webShopHandlers().release = [] { delete HttpForm; };
    return true;
}();

}  // namespace
