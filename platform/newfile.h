// Files the program makes beside their final names (platform layer). Such a name is known in
// advance (Korvel.zek.restoring, an archive's .writing), so whoever can write the folder can
// put something there first: a link to another of the user's files, which a plain open would
// follow and overwrite. These are made anew instead.
#pragma once

#include <QString>
#include <sys/types.h>

// Creates the file at path for writing, new: whatever is found at the name goes first (a file
// an earlier run left, or a link, of which only the link goes, never what it points to), and
// the open refuses anything put there meanwhile. The descriptor, or -1 with errno set.
int createNewFile(const QString& path, mode_t mode = 0644);

// Puts the whole file at from in the place of to, by one rename, and waits until the disk holds
// the new name: the folder of to is synced after the rename. The caller has synced the file's
// own bytes before (fsync of its descriptor): a rename that reaches the disk before them
// leaves an empty or torn file under the final name after a power cut. 0, or the errno
// value of the rename or of the sync.
int renameDurably(const QString& from, const QString& to);

// Takes away a link at path, never what it points to, before a save that replaces the file
// there: QSaveFile and QImage::save write through a link to the file it points to, which is
// another file of the user's. False when a link is there and stays.
bool removeLink(const QString& path);

// Takes away what is at path so that a folder can be made there anew: a link is removed
// itself, never what it points to; a real folder with what it holds (a link inside it goes,
// never the files it points to); anything else stays. True when nothing is left at path.
bool removeStale(const QString& path);

// Creates a file with no name in folder, open for reading and writing: its blocks belong to the
// descriptor alone and go back to the disk when it is closed or the process ends, however it
// ends (a kill included), so that a copy taken for a while never stays behind as a leftover.
// Where the file system cannot make a file without a name, a file of a new random name is made
// and removed at once. The descriptor, or -1 with errno set.
int createAnonymousFile(const QString& folder);

// The identity of the file or folder at path (a link followed), as text: its device and inode
// and, where the file system keeps it, the moment it was made. Two names of one file give the
// same text however they are spelt; a file made later at the same name gives another (its
// inode number may be one an earlier file had, its making moment is not). Empty when nothing
// is at path.
QString fileIdentity(const QString& path);
