#pragma once
#include <QString>
#include <stdexcept>

namespace vx {

// Every failure of the data service reaches the caller as this exception: the server's
// message for refused work, the transport's message when the server cannot be reached.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message, const QString &code = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    QString message() const { return m_message; }
    // The server's code for a refusal the client acts on (wire.h), usually empty.
    QString code() const { return m_code; }

private:
    QString m_message;
    QString m_code;
};

} // namespace vx
