#pragma once

#include <QString>
#include <QStringList>

namespace pevra::seal {

/// A command line that cannot be followed; the message says why.
struct UsageError
{
    QString message;
};

extern const char* const usage;

// Each takes the command's own arguments ("pevra-seal attach", options...), prints its result and returns the
// exit code. They throw UsageError or the core's errors; runCommand prints those.
int walletCommand(const QStringList& arguments);
int attachCommand(const QStringList& arguments);
int notifyCommand(const QStringList& arguments);

/// Runs the command named by arguments[1] and returns the process's exit code.
int runCommand(QStringList arguments);

} // namespace pevra::seal
