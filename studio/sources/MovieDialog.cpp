/*
 * Shows the path property of a media source in a line edit and hands the choice to the base class,
 * which applies it on confirmation or puts the old settings back on cancel.
 */
#include "studio/sources/MovieDialog.h"

#include "studio/sources/WidgetInfo.h"

#include "ui_MovieDialog.h"

MovieDialog::MovieDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                         UpdateCallback updateCallback, bool editing)
    : OBSDialog(parent, source, sourceId, updateCallback, editing)
    , form(new Ui::MovieDialog)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    form->setupUi(this);
    // As the form says, "添加的媒体文件将自动循环播放": the file plays in a loop.
    obs_data_set_bool(settings, "looping", true);
    // This waits for setupUi because BindProperty writes to the form, and it cannot move to the
    // base constructor, where the override would not yet be called.
    RefreshProperties();
}

MovieDialog::~MovieDialog() = default;

void MovieDialog::BindProperty(obs_property_t *property)
{
    if (obs_property_get_type(property) != OBS_PROPERTY_PATH)
        return;
    form->pathLineEdit->setText(
        QString::fromUtf8(obs_data_get_string(settings, obs_property_name(property))));
    WidgetInfo *info = Bind(property, form->pathLineEdit);
    // With the binding as receiver, deleting it on a refresh also drops this connection, so clicks
    // are not handled twice.
    connect(form->addMovieButton, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
}

void MovieDialog::on_movieConfirmButton_clicked()
{
    if (AlertWhenEmpty(form->pathLineEdit->text(), QStringLiteral("请添加媒体文件")))
        return;
    ApplyAndAdd();
    done(1);
}

void MovieDialog::on_movieCancelButton_clicked()
{
    RestoreAndReject();
}
