/*
 * Wraps a connection's procedure call and file transfers. StoredProc throws DataError on failure,
 * while FileTransfer reports failure as false with the message kept for lastError.
 */
#include "data/storedproc.h"

#include "data/dataerror.h"


namespace vx {

using namespace Qt::StringLiterals;

void StoredProc::execute()
{
    if (!m_conn)
        throw DataError(u"存储过程没有连接"_s);
    if (m_name.isEmpty())
        throw DataError(u"存储过程名为空"_s);
    // Cleared before the call, so a call that throws leaves no result from the previous execute.
    m_result = {};
    m_result = m_conn->call(m_name, m_params);
}

bool FileTransfer::download(const QString &serverPath, const QString &localPath)
{
    // Each call clears the last message, so lastError describes only the latest transfer.
    m_error.clear();
    if (!m_conn) {
        m_error = u"没有数据连接"_s;
        return false;
    }
    try {
        m_conn->download(serverPath, localPath);
        return true;
    } catch (const DataError &e) {
        m_error = e.message();
        return false;
    }
}

bool FileTransfer::upload(const QString &localFile, const QString &serverFolder, const QString &serverName)
{
    m_error.clear();
    if (!m_conn) {
        m_error = u"没有数据连接"_s;
        return false;
    }
    try {
        m_conn->upload(localFile, serverFolder, serverName);
        return true;
    } catch (const DataError &e) {
        m_error = e.message();
        return false;
    }
}

} // namespace vx
