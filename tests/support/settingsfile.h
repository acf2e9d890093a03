#pragma once

#include <QString>

// The settings file of the running executable, read and written behind the program's back as
// another program using QSettings would.
namespace cu::test
{

QString settingsFilePath();
// Sets a value of the group "applicatie" as QSettings writes it.
void storeSetting(const QString &name, const QString &value);
// A value of the group "applicatie" as QSettings reads the file now; empty when there is none.
QString storedSetting(const QString &name);

} // namespace cu::test
