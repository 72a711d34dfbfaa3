#pragma once

#include <QAnyStringView>
#include <QString>

// The words people read for the keys of ht08ctl's documents, with their units, from the field
// table (fieldtable.h), for the report, the reading table and the records table. Keys of no
// field are shown as the key itself.

// The label of a module key (perChannel false) or channel key ("raw.zavbus" for zavbus in the
// object raw), translated.
QString FieldLabel(QAnyStringView key, bool perChannel);
// The same where a narrow table has a shorter form ("ID" for 模块 ID).
QString FieldShortLabel(QAnyStringView key, bool perChannel);
// The unit of the key's values, translated; empty for none.
QString FieldUnit(QAnyStringView key, bool perChannel);
