// The common file dialogs: Open and Save As, in the Explorer look. The platform lays the
// dialog out itself (the drives to look in, the folders and files of the current folder,
// the file name, the file types); a caller's template becomes a child dialog above the
// standard controls, or around them where it has a control 1119, and the caller's hook is
// that child's procedure, told of what happens by WM_NOTIFY.
#pragma once

#include "platform/types.h"
#include "platform/user/dialog.h"

namespace win {

constexpr UINT WM_NOTIFY = 0x004E;

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;          // pairs of description and patterns, each ending in a zero; a second zero ends
    LPSTR lpstrCustomFilter;     // not used here
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;          // the type chosen, from 1 (0 is taken as 1)
    LPSTR lpstrFile;             // in: the name shown first; out: the full path chosen
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;        // out: the file's name without its folder, when given
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;            // out: where the name begins in lpstrFile
    WORD nFileExtension;         // out: where the extension begins (the terminator's place without one)
    LPCSTR lpstrDefExt;          // appended, after a ".", to a name typed without extension
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// The notice a hook gets with WM_NOTIFY; hdr.hwndFrom is the file dialog (the hook's
// dialog's parent).
struct OFNOTIFYA {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN;
    LPSTR pszFile;
};

constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
constexpr UINT CDN_INITDONE = CDN_FIRST - 0;
constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
// A hook that answers it with a non-zero DWL_MSGRESULT keeps the dialog open.
constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;

// Sent by a hook to the file dialog. The GET messages copy into lParam (wParam
// characters) and answer the length with its terminator, or -1.
constexpr UINT CDM_FIRST = WM_USER + 100;
constexpr UINT CDM_GETSPEC = CDM_FIRST + 0;        // the text of the name field
constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;    // that name as a full path
constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;  // the current folder
constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4; // wParam a control id, lParam the text
constexpr UINT CDM_HIDECONTROL = CDM_FIRST + 5;    // wParam a control id
constexpr UINT CDM_SETDEFEXT = CDM_FIRST + 6;      // lParam the extension

// The standard controls.
constexpr int FDLG_FILES_LIST = 1120;
constexpr int FDLG_FOLDERS_LIST = 1121;
constexpr int FDLG_TYPES_COMBO = 1136;
constexpr int FDLG_DRIVES_COMBO = 1137;
constexpr int FDLG_NAME_EDIT = 1152;
constexpr int FDLG_FOLDER_TEXT = 1088;
// In a child template: the place and size of the standard controls.
constexpr int FDLG_STANDARD_AREA = 1119;

// Answers TRUE with the file chosen, FALSE when cancelled or failed (CommDlgExtendedError
// tells which). Only the Explorer look is offered: a hook or template without
// OFN_EXPLORER fails with CDERR_DIALOGFAILURE. Unless OFN_NOCHANGEDIR, the current folder
// becomes the chosen file's.
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
// As GetOpenFileNameA; with OFN_OVERWRITEPROMPT an existing file must be confirmed.
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD CDERR_NOHOOK = 0x000B;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
// The error of the last file dialog: 0 after a choice or a cancel.
DWORD CommDlgExtendedError();

} // namespace win
