#pragma once
#include <QString>
#include <xlsxwriter.h>

namespace vx {

// libxlsxwriter, loaded at run time into its own symbol scope.
//
// Why not linked: libxlsxwriter writes its zip through the system libminizip, and QuaZip (which
// the application frame links) exports the same minizip function names with a different
// contract (a QIODevice* where minizip takes a path). In one process the first definition wins,
// so a linked libxlsxwriter would call QuaZip's zipOpen and crash. Opened with RTLD_DEEPBIND it
// resolves its minizip calls inside its own dependencies, and QuaZip is left undisturbed.
struct XlsxLib {
    decltype(&::workbook_new) workbook_new = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_text_wrap) format_set_text_wrap = nullptr;
    decltype(&::format_set_align) format_set_align = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime = nullptr;
    decltype(&::worksheet_write_boolean) worksheet_write_boolean = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;

    bool ok = false;
    QString error;   // why loading failed
};

// Loaded once, on first use; check ok before calling.
const XlsxLib &xlsxLib();

} // namespace vx
