#pragma once
// The frame of the game natives: argument getters of the list form and the two
// message routes a script author sees. Numbers of arguments count from 1.

#include <cstdint>

#include "script/run/interface.h"

// "file(line) : text" as a script error when a debugger is attached, else a trace
// line. Never stops the native.
void ReportScriptArgumentError(const CSS::t_Interface& call, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A native's own message: the script output with a debugger attached, else the trace
// under the tag "Script".
void ScriptErrorOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The argument when present and of an accepted kind, else the default (reported with
// "wrong parameter %d - '<kind>' expected." when `report`).
int32_t GetIntArg(const CSS::t_Interface& call, int32_t number, int32_t defaultValue, bool report);
float GetFloatArg(const CSS::t_Interface& call, int32_t number, float defaultValue, bool report);
bool GetBoolArg(const CSS::t_Interface& call, int32_t number, bool defaultValue, bool report);
const char* GetStringArg(const CSS::t_Interface& call, int32_t number, const char* defaultValue, bool report);
