// The console: the one-line input of the console screen, the history of the
// lines entered, the scroll of the message view, and the running of one line
// (chat to the race server, or a "/" command). Main thread only, from the
// menus' event dispatch.
#pragma once

#include "ui/widgets.h"

#define CONSOLE_HISTORY_LINES 100
#define CONSOLE_LINE_BYTES 120
#define CONSOLE_INPUT_MAX 119
#define CONSOLE_SCROLL_MAX 950
// Seconds that must pass after an accepted chat line before the next one.
#define CONSOLE_CHAT_INTERVAL 2.0
// Longest chat payload sent to the server.
#define CONSOLE_CHAT_MAX 466

// The input line, labelled "> ", insert mode; its buffer holds CONSOLE_INPUT_MAX + 1 bytes.
extern TextFieldWidget g_console_input;
// Entry 0 keeps the line being edited while the history is browsed; entries
// 1 and up the lines entered, newest first.
extern char g_console_history[CONSOLE_HISTORY_LINES][CONSOLE_LINE_BYTES];
extern int g_console_history_count; // entries in use, entry 0 included: 1..CONSOLE_HISTORY_LINES
extern int g_console_history_pos;   // the entry shown in the input line; 0 = the line being edited
extern int g_console_scroll;        // message lines scrolled back, 0..CONSOLE_SCROLL_MAX
extern double g_last_chat_time;     // g_clock of the last accepted chat line; 0 at start

// One key or character event of the console screen: Enter submits, Up and Down
// browse the history, Page Up and Down scroll, anything else edits the line.
void console_input_key(int code);
// Runs one line: 1 when taken (the caller enters it in the history), 0 when
// refused or unknown (the line stays for editing).
int console_command(const char *line);
// The history, input line, scroll and chat time as at start (tests call it).
void console_reset();
// The number of message lines the console and HUD show: the setting bounded
// to what the message ring holds.
int console_message_lines();
