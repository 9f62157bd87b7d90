/*
 * Compares the protobuf schemas compiled into the program with a stored text listing, so that a
 * changed number, label, type, name or order shows up as a differing line. For each schema file
 * the test looks up the registered descriptor, checks its general properties and options, and
 * turns it into lines with listFile. expectedListing cuts the matching section out of the listing,
 * and the two are compared line by line. Both sides must keep exactly the same format, so a change
 * to a line built here needs the same change in the listing.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <QFile>
#include <QtTest>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Gives the word used in the listing; whatever is neither required nor repeated counts as
// optional.
QString labelName(const FieldDescriptor *field)
{
    switch (field->label()) {
    case FieldDescriptor::LABEL_REQUIRED:
        return QStringLiteral("required");
    case FieldDescriptor::LABEL_REPEATED:
        return QStringLiteral("repeated");
    default:
        return QStringLiteral("optional");
    }
}

// The descriptor has a message type or an enum type only for fields of that kind, so the two null
// checks decide the case. The rest are built-in types, written for example as "scalar uint32".
QString typeName(const FieldDescriptor *field)
{
    if (field->message_type())
        return QStringLiteral("message ") + q(field->message_type()->full_name());
    if (field->enum_type())
        return QStringLiteral("enum ") + q(field->enum_type()->full_name());
    return QStringLiteral("scalar ") + QString::fromLatin1(field->type_name());
}

// Lists a message the way the expected listing does: its fields in declaration order, then its
// nested messages.
void listMessage(const Descriptor *message, QStringList &lines)
{
    // The two counts make a message with a lost or added member differ at its first line, before
    // its fields are compared.
    lines << QStringLiteral("message %1 %2 %3")
                 .arg(q(message->full_name()))
                 .arg(message->field_count())
                 .arg(message->nested_type_count());
    for (int i = 0; i < message->field_count(); ++i) {
        const FieldDescriptor *field = message->field(i);
        // Gives lines such as "field 3 optional scalar string name". The three texts go into one
        // arg call, which fills them in together, so a percent sign in one cannot be taken for a
        // place marker.
        lines << QStringLiteral("field %1 %2 %3 %4")
                     .arg(field->number())
                     .arg(labelName(field), typeName(field), q(field->name()));
    }
    for (int i = 0; i < message->nested_type_count(); ++i)
        listMessage(message->nested_type(i), lines);
}

QStringList listFile(const FileDescriptor *file)
{
    QStringList lines;
    // The file name comes right after "file " and is followed by a space, which is what
    // expectedListing searches for.
    lines << QStringLiteral("file %1 %2 %3 %4 %5")
                 .arg(q(file->name()), q(file->package()),
                      q(file->options().java_outer_classname()))
                 .arg(file->message_type_count())
                 .arg(file->enum_type_count());
    // Enums come before messages, in declaration order, because the comparison depends on the
    // position of each line.
    for (int i = 0; i < file->enum_type_count(); ++i) {
        const EnumDescriptor *e = file->enum_type(i);
        lines << QStringLiteral("enum %1 %2").arg(q(e->full_name())).arg(e->value_count());
        for (int v = 0; v < e->value_count(); ++v)
            lines << QStringLiteral("value %1 %2")
                         .arg(q(e->value(v)->name()))
                         .arg(e->value(v)->number());
    }
    for (int i = 0; i < file->message_type_count(); ++i)
        listMessage(file->message_type(i), lines);
    return lines;
}

// Returns the lines from the file's own "file" line up to the next one, or nothing if the listing
// cannot be opened or has no such section.
QStringList expectedListing(const QString &fileName)
{
    QFile file(QStringLiteral(CASTREL_SCHEMA_LISTING));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    bool inFile = false;
    // The space at the end keeps a name from matching a longer one that begins the same way.
    const QString header = QStringLiteral("file ") + fileName + QLatin1Char(' ');
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each "file" line switches the section on or off, and the matching one is itself kept as
        // the first line.
        if (line.startsWith(QLatin1String("file ")))
            inFile = line.startsWith(header);
        // Blank lines are dropped, so spacing between sections and the final line break do not
        // count as differences.
        if (inFile && !line.isEmpty())
            lines << line;
    }
    return lines;
}

// Field options or defaults would change the wire form or the generated classes.
QStringList fieldsWithOptions(const Descriptor *message)
{
    QStringList found;
    for (int i = 0; i < message->field_count(); ++i) {
        const FieldDescriptor *field = message->field(i);
        // Options that are not set serialize to zero bytes, so any option at all is found without
        // naming it.
        if (field->options().ByteSizeLong() != 0 || field->has_default_value())
            found << q(field->full_name());
    }
    for (int i = 0; i < message->nested_type_count(); ++i)
        found << fieldsWithOptions(message->nested_type(i));
    return found;
}

} // namespace

class tst_SchemaDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void matchesExpectedListing_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const char *name :
             {"gift.proto", "login.proto", "chat.proto", "persona.proto", "privilege.proto"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void matchesExpectedListing()
    {
        QFETCH(QString, fileName);
        // The generated pool knows the schemas linked into this program under the name given to
        // the protobuf compiler. A path in front of the name would make the lookup return null.
        const FileDescriptor *file =
            DescriptorPool::generated_pool()->FindFileByName(fileName.toStdString());
        QVERIFY2(file, "file is not registered under its bare name");

        QCOMPARE(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        QCOMPARE(file->dependency_count(), 0);
        QCOMPARE(file->service_count(), 0);
        QCOMPARE(file->extension_count(), 0);
        // Only java_outer_classname: no optimisation option, so the classes are full messages.
        google::protobuf::FileOptions onlyOuterName;
        // Copies the one allowed option and compares the serialized forms, so any further option
        // shows. A file without that option fails as well, because setting even an empty name here
        // writes the field.
        onlyOuterName.set_java_outer_classname(file->options().java_outer_classname());
        QCOMPARE(file->options().SerializeAsString(), onlyOuterName.SerializeAsString());

        QStringList optioned;
        for (int i = 0; i < file->message_type_count(); ++i)
            optioned << fieldsWithOptions(file->message_type(i));
        // Comparing with an empty list, rather than testing for emptiness, makes a failure show
        // more about what was found.
        QCOMPARE(optioned, QStringList());

        const QStringList expected = expectedListing(fileName);
        // Tells a missing listing or section apart from a schema that differs.
        QVERIFY2(!expected.isEmpty(), "expected listing not found");
        const QStringList actual = listFile(file);
        // Runs only to the end of the shorter list and stops at the first difference, since one
        // inserted line shifts all that follow. The number reported counts within this file's
        // section, not within the whole listing.
        for (int i = 0; i < qMin(actual.size(), expected.size()); ++i) {
            if (actual.at(i) != expected.at(i))
                QFAIL(qPrintable(QStringLiteral("line %1: got \"%2\", expected \"%3\"")
                                     .arg(i + 1)
                                     .arg(actual.at(i), expected.at(i))));
        }
        // Catches lines missing or added at the end, which the loop above does not reach.
        QCOMPARE(actual.size(), expected.size());
    }
};

QTEST_GUILESS_MAIN(tst_SchemaDescriptors)
#include "tst_schemadescriptors.moc"
