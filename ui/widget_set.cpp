// Settings from text: how the settings file, the command line and the console
// set a choice, a slider or a text field.
#include "ui/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int widget_choice_set_by_name(ChoiceWidget *choice, const char *text)
{
    if (!choice->options)
        return 0;
    for (int i = 0; i < choice->count; i++)
        if (choice->options[i] && !strcmp(choice->options[i], text)) {
            choice->index = i;
            return 1;
        }
    return 0;
}

int widget_slider_set_text(SliderWidget *slider, const char *text)
{
    double value;
    // "nan" reads as a number but would slip past every clamp.
    if (sscanf(text, "%lf", &value) != 1 || std::isnan(value))
        return 0;
    if ((float)value < (float)slider->min)
        value = slider->min;
    if ((float)value > (float)slider->max)
        value = slider->max;
    slider->value = value;
    return 1;
}

int widget_text_field_set(TextFieldWidget *field, const char *text)
{
    if (!field->buffer || field->max_length < 0)
        return 0;
    size_t n = strnlen(text, (size_t)field->max_length);
    memcpy(field->buffer, text, n);
    memset(field->buffer + n, 0, (size_t)field->max_length + 1 - n);
    if (field->cursor > (int)n)
        field->cursor = (int)n;
    if (field->cursor < 0)
        field->cursor = 0;
    return 1;
}
