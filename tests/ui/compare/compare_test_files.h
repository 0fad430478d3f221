#pragma once
// Small files for the folder and archive tests: written with their folders, read back whole.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

inline void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
