// Subcommands of qrsflash. Each lives in its own cmd_<name>.cpp and registers itself:
//
//     QRS_CLI_COMMAND(cmdEnv, "env", "run the start-up probe and print the log header")
//     {
//         ... args holds the arguments after the subcommand name ...
//         return 0;
//     }
#pragma once

#include <QStringList>

struct TCliCommand {
    const char* name;
    const char* summary;
    int (*run)(const QStringList& args);
};

bool CLI_Register(const TCliCommand& command);
const QList<TCliCommand>& CLI_Commands();

// Console output in the local encoding, flushed per line.
void CLI_Out(const QString& line);
void CLI_Err(const QString& line);

#define QRS_CLI_COMMAND(id, name, summary)                                                        \
    static int id(const QStringList& args);                                                        \
    static const bool id##Registered = CLI_Register({name, summary, id});                          \
    static int id(const QStringList& args)
