#pragma once

#include <QString>

namespace pevra {

// What a name says about an attachment, in one place. The four answers are not one rule: each keeps what its
// caller has always done, and each comment below says where it parts from the others. Only the file name
// counts, never the folders above it.

/// Whether the list shows `nameOrPath` as an attachment (its icon, "Decrypt" offered): the extension after the
/// name's last dot ends with "_pevra" in any case; a leading dot starts no extension. The widest of the four,
/// so that a name that merely looks sealed can still be tried and get the alert that says why not:
/// "report.PDF.17_PEVRA" and "notes.draft_pevra" are attachments here, but neither holds a file id that
/// checkAttachmentName() accepts, and Decrypt ends in "This is not a Pevra file".
bool isAttachmentName(const QString& nameOrPath);

/// The name the decryption gives the plain file of the attachment called `name` (before numbering): `name`
/// without its last extension when that ends with "_pevra" as written, else an empty string. Unlike
/// isAttachmentName(), case counts: "x.17_PEVRA" has no plain name, because outputCandidate() keeps such a
/// name whole, and the Decrypted mark must point at the file a decryption really writes.
QString plainNameOf(const QString& name);

/// Where the decryption of `path` writes before a taken name gets a number: beside it, under plainNameOf() of
/// its file name; `path` itself when that is empty, which numbering then moves off the attachment. So
/// "7_pevra.x.1_Pevra", shown as an attachment and accepted with file id 7, is written to
/// "7_pevra.x(1).1_Pevra"; and "notes.draft_pevra" would go to "notes", but its id check fails first.
QString outputCandidate(const QString& path);

/// What the alert says before anything is read: "This is not a Pevra file" when the file name of `path` holds
/// no "<digits>_pevra"; otherwise sets `fileId` to those digits and returns an empty string. The id is the
/// first such run anywhere in the name, case as written, with any Unicode decimal digit (\d as the platform's
/// regular expressions read it), because it names the key file "." + id whatever the extension says:
/// "a.12_pevra.34_pevra" reads key file ".12", "17_pevra.txt" passes though the list shows no attachment,
/// and "report.١٧_pevra" reads key file ".١٧".
QString checkAttachmentName(const QString& path, QString* fileId);

} // namespace pevra
