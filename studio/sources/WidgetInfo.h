#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <obs.h>

#include <functional>

class OBSDialog;
class QWidget;

// Binds one control of a source dialog to one engine property: every change of the control is
// written into the dialog's source settings, by property type (check box for booleans, line edit
// for text, path, colour and font, combo box for lists). It has no Qt parent; the dialog owns it
// (OBSDialog::Bind) and drops it before the property list it came from is destroyed, so `property`
// always belongs to the dialog's current list.
class WidgetInfo : public QObject
{
    Q_OBJECT

public:
    WidgetInfo(OBSDialog *dialog, obs_property_t *property, QWidget *widget);

    OBSDialog *dialog;
    obs_property_t *property;
    QWidget *widget;

    // The value a list item keeps in its combo box's user role, by the list's format: qlonglong
    // (integer), double (float), QByteArray (UTF-8 string); an invalid QVariant otherwise.
    static QVariant listItemValue(obs_property_t *property, size_t index);
    // The setting `name` rendered as text by the list format: decimal, six decimals, the string.
    static QString settingValueText(obs_data_t *settings, const char *name,
                                    obs_combo_format format);
    static QString autoselectValueText(obs_data_t *settings, const char *name,
                                       obs_combo_format format);

    // Test seam for the modal choosers. Each chooser answers like its Qt dialog would: an empty
    // path, an invalid colour or false (cancelled) leave the setting alone. Empty functions
    // restore the real dialogs. GUI thread only.
    struct Choosers
    {
        // (parent, caption, start folder, filter, path type) -> chosen path or empty
        std::function<QString(QWidget *, const QString &, const QString &, const QString &,
                              obs_path_type)>
            path;
        // (initial, parent, title) -> chosen colour, invalid when cancelled
        std::function<QColor(const QColor &, QWidget *, const QString &)> color;
        // (font in: initial or default, out: chosen; parent; has initial) -> accepted
        std::function<bool(QFont &, QWidget *, bool)> font;
    };
    static void setChoosers(Choosers choosers);

public slots:
    void ControlChanged();

private:
    bool BoolChanged(const char *name);
    bool TextChanged(const char *name);
    bool PathChanged(const char *name);
    bool ListChanged(const char *name);
    bool ColorChanged(const char *name);
    bool FontChanged(const char *name);
};
