/*
 * Defines a GStreamer element that pushes each buffer or buffer list arriving at its sink pad
 * straight out of its source pad, in the thread that delivered it. The type is registered on first
 * use; class setup installs the property and pad templates, and instance setup creates the two
 * pads. The latency value is stored and read back but delays nothing.
 */
#include "RtpPassThrough.h"

#include <gst/gst.h>

namespace {

struct VcoreRtpPassThrough {
    // Has to stay the first member: GObject treats a pointer to this struct as a GstElement, and
    // the cast macro below does no type check.
    GstElement parent;
    // Borrowed: the element owns the pad once it is added.
    GstPad* pSrc;
    guint nLatencyMs;
};

struct VcoreRtpPassThroughClass {
    GstElementClass parent_class;
};

// Starts at 1 because GObject reserves property id 0.
enum { kPropLatency = 1 };

GstStaticPadTemplate g_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GType vcore_rtp_pass_through_get_type();
#define VCORE_RTP_PASS_THROUGH(obj) (reinterpret_cast<VcoreRtpPassThrough*>(obj))

// Generates the get_type function and expects class_init and init functions under this same
// prefix.
G_DEFINE_TYPE(VcoreRtpPassThrough, vcore_rtp_pass_through, GST_TYPE_ELEMENT)

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buf)
{
    // The push takes over the buffer even when it fails, so there is no unref here. Its flow
    // result goes back upstream, which lets the sender see end of stream or flushing.
    return gst_pad_push(VCORE_RTP_PASS_THROUGH(parent)->pSrc, buf);
}

GstFlowReturn ChainList(GstPad*, GstObject* parent, GstBufferList* list)
{
    return gst_pad_push_list(VCORE_RTP_PASS_THROUGH(parent)->pSrc, list);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    if (id == kPropLatency)
        VCORE_RTP_PASS_THROUGH(object)->nLatencyMs = g_value_get_uint(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    if (id == kPropLatency)
        g_value_set_uint(value, VCORE_RTP_PASS_THROUGH(object)->nLatencyMs);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void vcore_rtp_pass_through_class_init(VcoreRtpPassThroughClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    g_object_class_install_property(
        object, kPropLatency,
        g_param_spec_uint("latency", "Latency", "What the RTP session asks for (ms); nothing waits here", 0, G_MAXUINT,
                          0, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &g_sinkTemplate);
    gst_element_class_add_static_pad_template(element, &g_srcTemplate);
    gst_element_class_set_static_metadata(element, "RTP pass-through", "Filter/Network/RTP",
                                          "Passes in-order RTP packets on without a thread of its own", "vorta");
}

void vcore_rtp_pass_through_init(VcoreRtpPassThrough* self)
{
    GstPad* sink = gst_pad_new_from_static_template(&g_sinkTemplate, "sink");
    gst_pad_set_chain_function(sink, Chain);
    // Without a list function GStreamer would split each list and call Chain once per buffer.
    gst_pad_set_chain_list_function(sink, ChainList);
    // Caps, allocation and scheduling are the neighbours' business: events and queries go through.
    GST_PAD_SET_PROXY_CAPS(sink);
    GST_PAD_SET_PROXY_ALLOCATION(sink);
    GST_PAD_SET_PROXY_SCHEDULING(sink);
    gst_element_add_pad(GST_ELEMENT(self), sink);
    self->pSrc = gst_pad_new_from_static_template(&g_srcTemplate, "src");
    GST_PAD_SET_PROXY_CAPS(self->pSrc);
    GST_PAD_SET_PROXY_ALLOCATION(self->pSrc);
    GST_PAD_SET_PROXY_SCHEDULING(self->pSrc);
    gst_element_add_pad(GST_ELEMENT(self), self->pSrc);
    self->nLatencyMs = 0;
}

}  // namespace

namespace vcore {

GstElement* NewRtpPassThrough()
{
    // A new element carries a floating reference, which the bin it is added to takes over.
    // GStreamer must be initialised first.
    return GST_ELEMENT(g_object_new(vcore_rtp_pass_through_get_type(), nullptr));
}

}  // namespace vcore
