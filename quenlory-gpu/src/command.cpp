// Command encoders, render passes and the queue. Recording keeps closures
// that own what they touch; Queue::submit runs them in order.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "gpu/device.h"
#include "objects.h"

namespace quenlory::gpu {

// Records GPU work as closures and replays them later on the device's context. Encoder and render
// pass methods append to one command list, which finish() moves into a CommandBuffer and
// Queue::submit runs front to back; the queue's write methods skip the list and act at once. A
// pass is begun, given its pipeline and bindings, drawn and ended before finish() is called. The
// closures share framebuffers and two counters in the Context, which tell a pass's end what it has
// to undo.
CommandEncoder Device::create_command_encoder(const std::string& label) const {
  return CommandEncoder(ctx_, label);
}

namespace {
// The part of r inside a w x h texture.
PixelRect clipped(const PixelRect& r, uint32_t w, uint32_t h) {
  // Clamping the origin first keeps w - c.x from wrapping below zero. In a texture 100 wide, x 90
  // with width 20 becomes 90 and 10, while x 120 becomes 100 with width 0, an empty rectangle.
  PixelRect c;
  c.x = std::min(r.x, w);
  c.y = std::min(r.y, h);
  c.width = std::min(r.width, w - c.x);
  c.height = std::min(r.height, h - c.y);
  return c;
}
}  // namespace

// The returned pass points at this encoder's command list, so the encoder must stay in place,
// neither moved nor destroyed, while the pass records. The descriptor's pointers are read only
// during this call; the closure holds the textures themselves, so the views may go before submit.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  auto target = desc.target->obj_;
  auto clear = desc.clear;
  std::vector<std::shared_ptr<detail::TextureObject>> more;
  for (const TextureView* t : desc.more_targets) more.push_back(t->obj_);
  commands_.push_back([target, clear, keep = desc.keep, area = desc.area, label = desc.label,
                       more = std::move(more)](detail::Context& ctx) {
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(label.size()), label.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.draw_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           target->name.get(), 0);
    // A framebuffer draws to attachment 0 alone until told otherwise, so further targets need a
    // list: two of them give attachments 0, 1 and 2, in the order of the fragment outputs.
    if (!more.empty()) {
      std::vector<GLenum> buffers = {GL_COLOR_ATTACHMENT0};
      for (size_t i = 0; i < more.size(); ++i) {
        const GLenum at = GLenum(GL_COLOR_ATTACHMENT1 + i);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, at, GL_TEXTURE_2D, more[i]->name.get(), 0);
        buffers.push_back(at);
      }
      glDrawBuffers(GLsizei(buffers.size()), buffers.data());
      // Kept in the context so that the closure from end() knows how many attachments to take off.
      ctx.more_attachments = more.size();
    }
    // A window's context may have left any of these on.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, GLsizei(target->desc.width), GLsizei(target->desc.height));
    // glClear obeys the scissor and the colour mask, so it has to run after both are reset above
    // and before the area is applied below; that way it covers the whole target, and the further
    // targets too.
    if (!keep) {
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    if (area) {
      // Texel rows and window rows run the same way (see the pipeline's main).
      const PixelRect r = clipped(*area, target->desc.width, target->desc.height);
      // An area wholly outside the target clips to an empty scissor, which lets no draw change a
      // texel.
      glEnable(GL_SCISSOR_TEST);
      glScissor(GLint(r.x), GLint(r.y), GLsizei(r.width), GLsizei(r.height));
    }
  });
  return RenderPass(&commands_, target->desc.width, target->desc.height);
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  commands_->push_back([p = pipeline.obj_](detail::Context&) { glUseProgram(p->program.get()); });
}

// The group index is not used: each group fills uniform bindings and texture units from 0, so a
// later group replaces an earlier one's slots.
void RenderPass::set_bind_group(uint32_t, const BindGroup& group) {
  commands_->push_back([g = group.obj_](detail::Context& ctx) {
    // Keeps the highest unit count of the pass. After a group of three textures and then one of a
    // single texture, end() still clears three units.
    ctx.bound_units = std::max(ctx.bound_units, g->textures.size());
    // An empty uniform slot keeps whatever was bound before, while an empty texture slot below is
    // bound to 0.
    for (size_t i = 0; i < g->uniform_buffers.size(); ++i)
      if (g->uniform_buffers[i])
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(i), g->uniform_buffers[i]->name.get());
    // Sampler 0 makes a unit fall back on the texture's own sampling parameters.
    GLuint sampler = g->sampler ? g->sampler->name.get() : 0;
    for (size_t i = 0; i < g->textures.size(); ++i) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      glBindTexture(GL_TEXTURE_2D, g->textures[i] ? g->textures[i]->name.get() : 0);
      glBindSampler(GLuint(i), sampler);
    }
    glActiveTexture(GL_TEXTURE0);
  });
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count) {
  commands_->push_back([vertex_count, instance_count](detail::Context& ctx) {
    // A core context refuses to draw without a vertex array bound, even though no vertex buffers
    // are set up here.
    glBindVertexArray(ctx.vao);
    glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(vertex_count), GLsizei(instance_count));
  });
}

// Clipped while recording, against the target size taken when the pass began. The rectangle
// replaces the pass's area or an earlier scissor; it is not intersected with them.
void RenderPass::set_scissor_rect(const PixelRect& area) {
  const PixelRect r = clipped(area, width_, height_);
  commands_->push_back([r](detail::Context&) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(r.x), GLint(r.y), GLsizei(r.width), GLsizei(r.height));
  });
}

// Records the undoing of what the pass set up. Without it the debug group would stay open and the
// target, textures and samplers would stay bound for whatever runs next on this context.
void RenderPass::end() {
  commands_->push_back([](detail::Context& ctx) {
    for (size_t i = 0; i < ctx.bound_units; ++i) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindSampler(GLuint(i), 0);
    }
    glActiveTexture(GL_TEXTURE0);
    ctx.bound_units = 0;
    glDisable(GL_SCISSOR_TEST);
    // The draw buffer list belongs to the shared framebuffer, so it goes back to attachment 0
    // alone before a pass with a single target uses it.
    if (ctx.more_attachments) {
      for (size_t i = 0; i < ctx.more_attachments; ++i)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT1 + i), GL_TEXTURE_2D,
                               0, 0);
      const GLenum first = GL_COLOR_ATTACHMENT0;
      glDrawBuffers(1, &first);
      ctx.more_attachments = 0;
    }
    // Deleting a texture does not detach it from a framebuffer that is not bound, so one left
    // attached here could keep its storage after its last handle is gone.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glPopDebugGroup();
  });
}

void CommandEncoder::copy_texture_to_buffer(const Texture& texture, const Buffer& buffer,
                                            uint32_t bytes_per_row, uint32_t rows_per_image) {
  // Checked while recording and then dropped; the remaining checks wait until the commands run.
  if (rows_per_image < texture.obj_->desc.height) {
    spdlog::error("gpu: texture copy into '{}' does not fit ({} bytes a row, {} rows)",
                  buffer.obj_->desc.label, bytes_per_row, rows_per_image);
    return;
  }
  copy_texture_rows_to_buffer(texture, buffer, bytes_per_row, 0, texture.obj_->desc.height);
}

void CommandEncoder::copy_texture_rows_to_buffer(const Texture& texture, const Buffer& buffer,
                                                 uint32_t bytes_per_row, uint32_t first_row,
                                                 uint32_t rows) {
  commands_.push_back(
      [t = texture.obj_, b = buffer.obj_, bytes_per_row, first_row, rows](detail::Context& ctx) {
        const uint32_t bpp = bytes_per_pixel(t->desc.format);
        // The last row needs no padding. For 100 x 10 texels of 4 bytes in rows of 512, that is
        // 512 * 9 + 400 = 5008 bytes, not 5120. With rows 0 the subtraction wraps, but the test
        // below refuses that case.
        const uint64_t need = uint64_t(bytes_per_row) * (rows - 1) + uint64_t(t->desc.width) * bpp;
        if (bytes_per_row % kCopyBytesPerRowAlignment != 0 || rows == 0 ||
            uint64_t(first_row) + rows > t->desc.height || need > b->desc.size) {
          spdlog::error("gpu: texture copy into '{}' does not fit ({} bytes a row, {} rows)",
                        b->desc.label, bytes_per_row, rows);
          return;
        }
        auto f = detail::gl_format(t->desc.format);
        // Mesa's software rasteriser can start a read into a pack buffer while
        // tiles of an earlier draw into the texture are still being written:
        // wait for the drawing first.
        glFinish();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               t->name.get(), 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b->name.get());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL counts this length in pixels, so 512 bytes of 4-byte texels become 128.
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bytes_per_row / bpp));
        // With a pack buffer bound, the null pointer means offset 0 in that buffer.
        glReadPixels(0, GLint(first_row), GLsizei(t->desc.width), GLsizei(rows), f.format, f.type,
                     nullptr);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Only the newest copy into the buffer matters, so its fence replaces the one before.
        if (b->fence) glDeleteSync(b->fence);
        b->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      });
}

void CommandEncoder::copy_texture_to_texture(const Texture& source, const Texture& destination,
                                             const PixelRect& area) {
  // Formats and sizes are checked when the command runs; a mismatch is logged and only this copy
  // is skipped.
  commands_.push_back([s = source.obj_, d = destination.obj_, area](detail::Context&) {
    if (s->desc.format != d->desc.format) {
      spdlog::error("gpu: copy from '{}' into '{}' changes the format", s->desc.label,
                    d->desc.label);
      return;
    }
    // Clipped to each texture in turn. For x 70, width 50, a source 100 wide leaves 30 and a
    // destination 80 wide then leaves 10.
    const PixelRect r =
        clipped(clipped(area, s->desc.width, s->desc.height), d->desc.width, d->desc.height);
    if (r.width == 0 || r.height == 0) return;
    glCopyImageSubData(s->name.get(), GL_TEXTURE_2D, 0, GLint(r.x), GLint(r.y), 0, d->name.get(),
                       GL_TEXTURE_2D, 0, GLint(r.x), GLint(r.y), 0, GLsizei(r.width),
                       GLsizei(r.height), 1);
  });
}

CommandBuffer CommandEncoder::finish() {
  CommandBuffer cb;
  cb.label_ = std::move(label_);
  cb.commands_ = std::move(commands_);
  // A moved-from vector has no promised content, so clearing it makes the encoder start empty. A
  // pass not yet ended would put its end() into this new list, not into the finished buffer.
  commands_.clear();
  return cb;
}

// Runs at once, so the new texels are also seen by commands recorded earlier but not yet
// submitted.
void Queue::write_texture(const Texture& texture, std::span<const uint8_t> data,
                          uint32_t bytes_per_row, uint32_t width, uint32_t height,
                          uint32_t y0) const {
  ctx_->make_current();
  const auto& desc = texture.obj_->desc;
  const uint32_t bpp = bytes_per_pixel(desc.format);
  // The height test comes first so that desc.height - height cannot wrap. With 100 rows in the
  // texture and 30 in the data, y0 may be at most 70. The data may leave out the padding after its
  // last row.
  if (width > desc.width || height > desc.height || y0 > desc.height - height ||
      bytes_per_row < width * bpp ||
      data.size() < size_t(bytes_per_row) * (height ? height - 1 : 0) + size_t(width) * bpp) {
    spdlog::error("gpu: write into texture '{}' does not fit", desc.label);
    return;
  }
  auto f = detail::gl_format(desc.format);
  // With an unpack buffer bound, GL would take the data pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, texture.obj_->name.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytes_per_row / bpp));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y0), GLsizei(width), GLsizei(height), f.format, f.type,
                  data.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                         std::span<const uint8_t> data) const {
  ctx_->make_current();
  if (offset + data.size() > buffer.obj_->desc.size) {
    spdlog::error("gpu: write into buffer '{}' does not fit", buffer.obj_->desc.label);
    return;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.obj_->name.get());
  glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(data.size()), data.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// Returns without waiting for the GPU: glFlush only sends the work on its way.
void Queue::submit(CommandBuffer&& commands) const {
  ctx_->make_current();
  for (auto& c : commands.commands_) c(*ctx_);
  glFlush();
  ++ctx_->stats.submissions;
  // Drops the closures, and with them their hold on textures, buffers and pipelines, while the
  // context is still current.
  commands.commands_.clear();
}

}  // namespace quenlory::gpu
