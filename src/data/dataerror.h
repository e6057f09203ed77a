#pragma once
#include <QString>
#include <stdexcept>

namespace vx {

// Every failure of the data service reaches the caller as this exception: the server's
// message for refused work, the transport's message when the server cannot be reached.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace vx
