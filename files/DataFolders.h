// The program's data folders, made ready before a data file in them is opened.
//
// The program installs a guard with the root of its default data folders (the
// user's data folder, ~/.local/share/KavraTool). Then, before a data file is
// read or written:
//
//  - a missing folder under that root is created without a question: a fresh
//    installation's folders appear on their first use, and one line says that
//    the program creates its files there as they are first saved;
//  - any other missing folder (one the configuration names) is named in a
//    question, once in the run, with the choice to create it; it is never
//    replaced silently, since it may be a drive or network share that is not
//    mounted. A "No" is remembered, and files in that folder then fail with
//    the usual message naming the file;
//  - a folder the program created in this run is new: files missing there are
//    expected and not reported one by one.
//
// Without a guard (kavractl, the tests of single file classes) nothing is
// created or asked and every folder counts as existing or not as it is.
#pragma once

#include <string>

namespace files {

// Installs the guard; defaultRoot ends with the separator or not. An empty
// root asks about every missing folder.
void InstallFolderGuard(const std::string& defaultRoot);
// Removes the guard and forgets the folders it created or was refused.
void RemoveFolderGuard();
bool FolderGuardInstalled();

// Makes the folder ready for a data file (see above). True when it exists now
// (or when no guard is installed, which leaves the outcome to the open).
bool EnsureFolder(const std::string& folder);
// Whether the guard created the folder in this run.
bool IsNewFolder(const std::string& folder);

// The folder part of a path (empty without a separator).
std::string FolderOf(const std::string& path);

// Texts of the guard.
std::string FolderCreatedText(const std::string& folder);
std::string MissingFolderQuestion(const std::string& folder);
std::string CannotCreateFolderText(const std::string& folder, const std::string& reason);

}  // namespace files
