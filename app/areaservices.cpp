// The handlers of the report and online areas (see reportservices.h, onlineservices.h).
#include "onlineservices.h"
#include "reportservices.h"

// A function-local static: it is built on the first call and shared by every caller after that.
ReportServices& reportServices() {
    static ReportServices services;
    return services;
}

void showCustomerReport(QWidget* owner, dbReference<Customer> customer, const QString& name) {
    // Does nothing when no customerReport handler has been installed.
    if (reportServices().customerReport) reportServices().customerReport(owner, customer, name);
}

OnlineServices& onlineServices() {
    static OnlineServices services;
    return services;
}

// False when no libraryLoaded handler is set.
bool onlineLibraryLoaded() { return onlineServices().libraryLoaded && onlineServices().libraryLoaded(); }

std::string postOnlineRequest(const std::string& path, const std::string& body) {
    // Returns an empty string when no postRequest handler is set.
    return onlineServices().postRequest ? onlineServices().postRequest(path, body) : std::string();
}
