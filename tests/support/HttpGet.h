#pragma once

#include "support/WaitFor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <optional>
#include <string>

// What an HTTP server answered; status 0 when no answer came.
struct HttpAnswer {
    int status = 0;
    std::string contentType;
    std::string body;
};

// One GET on a connection of its own, closed after the answer; waits at most the give-up bound.
// A chunked body comes back joined.
inline HttpAnswer httpGet(
    quint16 port, const std::string& target, const QString& host = QStringLiteral("127.0.0.1"))
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(static_cast<int>(kGiveUpMilliseconds)))
        return answer;
    socket.write(QByteArray::fromStdString(
        "GET " + target + " HTTP/1.1\r\nHost: " + host.toStdString() + "\r\nConnection: close\r\n\r\n"));
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // Read until the server closes, or until the body that Content-Length announces is in.
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    while (clock.elapsed() < kGiveUpMilliseconds) {
        if (headerEnd >= 0 && length >= 0 && received.size() >= headerEnd + 4 + length)
            break;
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        received += socket.readAll();
        if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : received.left(headerEnd).split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.toLower().startsWith("content-length:"))
                    length = trimmed.mid(15).trimmed().toLongLong();
            }
        }
    }
    received += socket.readAll();
    if (headerEnd < 0)
        return answer;
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-type:"))
            answer.contentType = trimmed.mid(13).trimmed().toStdString();
    }
    QByteArray body = received.mid(headerEnd + 4);
    if (received.left(headerEnd).toLower().contains("transfer-encoding: chunked")) {
        // Chunks of "SIZE in hex CRLF data CRLF", ended by a chunk of size 0.
        QByteArray joined;
        qsizetype at = 0;
        while (at < body.size()) {
            const qsizetype lineEnd = body.indexOf("\r\n", at);
            bool number = false;
            const qsizetype size
                = body.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&number, 16);
            if (lineEnd < 0 || !number || size == 0)
                break;
            joined += body.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        body = joined;
    }
    answer.body = body.toStdString();
    return answer;
}

// The value of one sample in a page of the text exposition format ("name" or "name{labels}" as the
// page writes it); nullopt when the page has no such sample.
inline std::optional<double> sampleValue(const std::string& page, const std::string& sample)
{
    size_t at = 0;
    while ((at = page.find(sample + " ", at)) != std::string::npos) {
        if (at == 0 || page[at - 1] == '\n')
            return std::stod(page.substr(at + sample.size() + 1));
        at += sample.size();
    }
    return std::nullopt;
}
