/*
 * Ties one scene item to a row made of a check box and a name label. Engine callbacks may run on
 * other threads, so they leave the controls alone and go through invokeMethod to the widget's
 * slots. A click goes the other way, straight into the scene item. The scene connections end with
 * the scene's removal, the item's removal or the widget's destruction, whichever comes first; the
 * rename connection stays until the destructor.
 */
#include "studio/sourcelist/VisibilityItemWidget.h"

#include "studio/sourcelist/VisibilityCheckBox.h"
#include "widgets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

void SourceNameChanged(void *data, calldata_t *params)
{
    // The name is copied into a QString because the call may be queued to the widget's thread and
    // run after the signal's data is gone.
    QMetaObject::invokeMethod(
        static_cast<VisibilityItemWidget *>(data), "SourceRenamed",
        Q_ARG(QString, QString::fromUtf8(calldata_string(params, "new_name"))));
}

} // namespace

VisibilityItemWidget::VisibilityItemWidget(obs_sceneitem_t *sceneItem, QWidget *parent)
    : QWidget(parent)
    , item(sceneItem)
    , source(obs_sceneitem_get_source(sceneItem))
{
    renameSignal.Connect(obs_source_get_signal_handler(source), "rename", SourceNameChanged, this);

    visibilityBox = new VisibilityCheckBox(this);
    visibilityBox->setChecked(obs_sceneitem_visible(item));
    visibilityBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    visibilityBox->setMaximumSize(16, 16);

    // A long name ends in "…" rather than being cut at the row's edge.
    nameLabel = new ElidedLabel(QString::fromUtf8(obs_source_get_name(source)), this);
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->addWidget(visibilityBox);
    layout->addWidget(nameLabel);
    setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));

    sceneHandler =
        obs_source_get_signal_handler(obs_scene_get_source(obs_sceneitem_get_scene(item)));
    if (sceneHandler) {
        signal_handler_connect(sceneHandler, "remove", OnSceneRemoved, this);
        signal_handler_connect(sceneHandler, "item_remove", OnItemRemoved, this);
        signal_handler_connect(sceneHandler, "item_visible", OnItemVisible, this);
    } else {
        // Without a handler nothing was connected, so the flag makes StopSceneSignals return
        // before it would disconnect from null.
        sceneSignalsStopped = true;
    }

    // setChecked does not emit clicked, so a visibility change that arrives from the engine is not
    // written back to it.
    connect(visibilityBox, &QCheckBox::clicked, this, &VisibilityItemWidget::VisibilityClicked);
}

VisibilityItemWidget::~VisibilityItemWidget()
{
    // The callbacks were registered with a raw pointer to this widget, so they are disconnected
    // while its members still exist.
    StopSceneSignals();
    renameSignal.Disconnect();
}

void VisibilityItemWidget::StopSceneSignals()
{
    signal_handler_t *handler;
    {
        std::lock_guard<std::mutex> lock(sceneSignalLock);
        if (sceneSignalsStopped)
            return;
        // Flag and pointer change together under the lock, so just the first caller carries a
        // handler on to the disconnects; later callers return above.
        sceneSignalsStopped = true;
        handler = sceneHandler;
        sceneHandler = nullptr;
    }
    signal_handler_disconnect(handler, "remove", OnSceneRemoved, this);
    signal_handler_disconnect(handler, "item_remove", OnItemRemoved, this);
    signal_handler_disconnect(handler, "item_visible", OnItemVisible, this);
}

void VisibilityItemWidget::OnSceneRemoved(void *data, calldata_t *)
{
    static_cast<VisibilityItemWidget *>(data)->StopSceneSignals();
}

void VisibilityItemWidget::OnItemRemoved(void *data, calldata_t *params)
{
    auto *widget = static_cast<VisibilityItemWidget *>(data);
    // The scene sends this signal for its other items too, so a row reacts to its own item alone.
    if (calldata_ptr(params, "item") == widget->item.Get())
        widget->StopSceneSignals();
}

void VisibilityItemWidget::OnItemVisible(void *data, calldata_t *params)
{
    auto *widget = static_cast<VisibilityItemWidget *>(data);
    if (calldata_ptr(params, "item") == widget->item.Get())
        QMetaObject::invokeMethod(widget, "SourceEnabled",
                                  Q_ARG(bool, calldata_bool(params, "visible")));
}

void VisibilityItemWidget::VisibilityClicked(bool visible)
{
    obs_sceneitem_set_visible(item, visible);
}

void VisibilityItemWidget::SourceEnabled(bool enabled)
{
    if (visibilityBox->isChecked() != enabled)
        visibilityBox->setChecked(enabled);
}

void VisibilityItemWidget::SourceRenamed(QString name)
{
    if (nameLabel->text() != name)
        nameLabel->setText(name);
}

void VisibilityItemWidget::ApplyRowColour(const QColor &colour, bool active, bool selected)
{
    // Restyling asks for a new repaint, and this runs during painting; returning on an unchanged
    // state ends that cycle.
    if (active == lastActive && selected == lastSelected)
        return;
    QPalette palette = visibilityBox->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, colour);
    visibilityBox->setPalette(palette);
    nameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    lastActive = active;
    lastSelected = selected;
}
