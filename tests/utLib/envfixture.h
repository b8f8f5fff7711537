// A throw-away machine for the environment probe: a program file, desktop folders and per-user
// data roots inside one temporary folder.
#pragma once

#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class EnvFixture : public ::testing::Test {
protected:
    void SetUp() override { ENV_Reset(); }
    void TearDown() override
    {
        ENV_Reset();
        FMT_SetNow(nullptr);
        SND_SetAvailableHook(nullptr);
    }

    QString at(const QString& rel) const { return root.path() + u'/' + rel; }

    static void touch(const QString& path, const QByteArray& data = QByteArray())
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }

    // The probe for a program file at rel (created when missing).
    bool probe(const QString& rel, std::optional<QLocale> locale = QLocale(QLocale::German, QLocale::Switzerland),
               const QString& tempFolder = QString())
    {
        if (!QFile::exists(at(rel)))
            touch(at(rel));
        TENV_PROBE_INPUT in;
        in.programFile = at(rel);
        in.desktopFolder = at(QStringLiteral("desk"));
        in.desktopDirectory = at(QStringLiteral("home/Desktop/"));
        in.localAppData = at(QStringLiteral("local"));
        in.roamingAppData = at(QStringLiteral("roaming"));
        in.locale = locale;
        in.tempFolder = tempFolder;
        SND_SetAvailableHook([] { return true; });
        return ENV_Probe(in);
    }

    TScopedVirtualClock clock;
    QTemporaryDir root;
};
