// The program: start-up, the main menu with its pulsing bar, and the exit. It owns the main screen
// every section returns to, and everything the program keeps while it runs.
#pragma once

#include "program/ansi/console_terminal.h"
#include "program/application/answers.h"
#include "program/application/field_editor.h"
#include "program/console/console.h"
#include "program/console/music.h"
#include "program/console/palette.h"
#include "program/console/short_string.h"
#include "program/console/this_run.h"
#include "program/console/video.h"
#include "program/main_screen/menu.h"
#include "program/main_screen/saved_screens.h"
#include "program/screens/boards.h"
#include "program/screens/members.h"
#include "program/screens/text_pager.h"

namespace pc {
class Machine;
}

namespace shell {

// One run of the program on one machine: the parts every module keeps for it (the console, the
// video layer, the colour table saved, the terminal, the screen copies, the sections' tables, the
// application record) and the main program's own (the song's player, the menu, the closing lines'
// buffer), owned here and nowhere else. While a Program lives, the program's procedures work on
// its parts on the thread that made it; two Programs on two threads run side by side.
class Program {
 public:
  // The parts bound to this thread, then the platform's console set-up on the machine, the
  // adapter detection and the terminal reset, as at start.
  explicit Program(pc::Machine& machine);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, the menu loop and the exit; the exit code. A run cut short (the machine throws
  // pc::RunEnded out of a wait) stops the music before it leaves.
  int Run();

 private:
  void StartUp();
  void MenuLoop();
  void RunSection(int chosen);
  void Exit();

  console::Console console_;
  console::VideoLayer video_;
  console::SavedPaletteStore saved_palette_;
  ansi::ConsoleTerminal terminal_;
  main_screen::SavedScreens saved_screens_;
  screens::TextLineTable text_lines_;
  screens::MemberDetailTables MemberDetails;
  screens::BoardDetailTables BoardDetails;
  application::AnswerRecord answers_ = application::EmptyRecord();
  application::FieldEditorState field_editor_;

  console::ThisRun<console::Console> console_bound_{console_};
  console::ThisRun<console::VideoLayer> video_bound_{video_};
  console::ThisRun<console::SavedPaletteStore> saved_palette_bound_{saved_palette_};
  console::ThisRun<ansi::ConsoleTerminal> terminal_bound_{terminal_};
  console::ThisRun<main_screen::SavedScreens> saved_screens_bound_{saved_screens_};
  console::ThisRun<screens::TextLineTable> text_lines_bound_{text_lines_};
  console::ThisRun<screens::MemberDetailTables> member_details_bound_{MemberDetails};
  console::ThisRun<screens::BoardDetailTables> board_details_bound_{BoardDetails};
  console::ThisRun<application::AnswerRecord> answers_bound_{answers_};
  console::ThisRun<application::FieldEditorState> field_editor_bound_{field_editor_};

  // The main program's own: the player of the song, and the menu's bar and pulse, which carry on
  // where they were after a section.
  console::HscPlayerState HscPlayer;
  console::ShortString<255> closing_buffer_;
  main_screen::MenuBar bar_;
  main_screen::PulseState pulse_;
};

void DrawMainScreen();
void RedrawMainScreen();  // the main screen again, under a white flash

// The program on the machine, from the platform's console set-up to its exit; the exit code.
int RunZem(pc::Machine& machine);

}  // namespace shell
